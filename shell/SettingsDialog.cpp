#include "shell/SettingsDialog.h"

#include "ui_SettingsDialog.h"

#include <QEvent>

namespace {

// The height of the object that embeds the page.
const int embeddedHeight = 600;

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , ui(new Ui_SettingsDialog)
{
    ui->setupUi(this);
    setFixedSize(width(), embeddedHeight);

    connect(ui->saveButton, SIGNAL(clicked()), this, SLOT(applyChanges()));
    connect(ui->cancelButton, SIGNAL(clicked()), this, SLOT(cancelChanges()));
    connect(ui->widgetGeneral, SIGNAL(changed()), this, SLOT(checkChanges()));
    connect(ui->widgetProxy, SIGNAL(changed()), this, SLOT(checkChanges()));

    checkChanges();
    retranslate();
}

SettingsDialog::~SettingsDialog()
{
    delete ui;
}

bool SettingsDialog::isModified() const
{
    return ui->widgetGeneral->isModified() || ui->widgetProxy->isModified();
}

void SettingsDialog::checkChanges()
{
    const bool modified = isModified();
    ui->saveButton->setEnabled(modified);
    ui->cancelButton->setEnabled(modified);
}

void SettingsDialog::applyChanges()
{
    // The proxy is stored before a new language exchanges the translations.
    ui->widgetProxy->submit();
    ui->widgetGeneral->submit();
    checkChanges();
}

void SettingsDialog::cancelChanges()
{
    ui->widgetProxy->revert();
    ui->widgetGeneral->revert();
    checkChanges();
}

void SettingsDialog::retranslate()
{
    // Every text of the dialog lives in its form.
}

void SettingsDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        retranslate();
    }
}
