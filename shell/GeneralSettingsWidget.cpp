/*
 * Edits the interface language as a list row compared with storedIndex, the row last stored.
 * retranslate() rebuilds the list and sets storedIndex, revert() goes back to it, and submit()
 * moves it on and passes the language code to the cloud settings. A language change while the page
 * is open runs the rebuild again, so a choice not yet submitted is dropped.
 */
#include "shell/GeneralSettingsWidget.h"

#include "ui_GeneralSettingsWidget.h"

#include "core/LirundaApplication.h"
#include "core/LirundaSettings.h"
#include "core/TranslationModel.h"
#include "network/CloudSettingsInternal.h"

#include <QEvent>

GeneralSettingsWidget::GeneralSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_GeneralSettingsWidget)
{
    ui->setupUi(this);
    retranslate();
}

GeneralSettingsWidget::~GeneralSettingsWidget()
{
    delete ui;
}

void GeneralSettingsWidget::retranslate()
{
    QComboBox* list = ui->comboBoxInterfaceLanguage;
    // Rebuilding the list is no change of the user's.
    disconnect(list, SIGNAL(currentIndexChanged(int)), this, SIGNAL(changed()));

    // Our previous model goes at once: a page kept open through many
    // language changes would otherwise collect one model per change. (The
    // list deletes the model it made itself.)
    QAbstractItemModel* previous = list->model();
    // On the first call the list still has its built-in model, whose parent is not this page, so
    // nothing of ours is there to delete.
    if (previous && previous->parent() != this)
        previous = nullptr;
    list->setModel(new TranslationModel(this));
    delete previous;

    if (auto* model = qobject_cast<TranslationModel*>(list->model())) {
        LirundaSettings* settings = LirundaApplication::settings();
        int row = model->rowIndex(settings ? settings->language() : QString());
        // A stored code without a row of its own falls back to the row of the empty code.
        if (row < 0)
            row = model->rowIndex(QString());
        storedIndex = row;
    }
    revert();

    connect(list, SIGNAL(currentIndexChanged(int)), this, SIGNAL(changed()));
}

bool GeneralSettingsWidget::isModified() const
{
    return ui->comboBoxInterfaceLanguage->currentIndex() != storedIndex;
}

bool GeneralSettingsWidget::submit()
{
    QComboBox* list = ui->comboBoxInterfaceLanguage;
    if (list->currentIndex() == storedIndex)
        return false;
    storedIndex = list->currentIndex();
    // Column 1 of the model holds the language code.
    const QString code = list->model()->data(list->model()->index(storedIndex, 1), Qt::DisplayRole).toString();
    if (CloudSettingsInternal* cloud = LirundaApplication::cloud())
        cloud->setLanguage(code);
    return true;
}

void GeneralSettingsWidget::revert()
{
    ui->comboBoxInterfaceLanguage->setCurrentIndex(storedIndex);
}

void GeneralSettingsWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        retranslate();
    }
}
