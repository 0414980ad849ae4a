#include "shell/AboutDialog.h"

#include "ui_AboutDialog.h"

#include "core/LirundaApplication.h"
#include "shell/MainWindow.h"

#include <QCoreApplication>
#include <QDate>
#include <QEvent>

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , ui(new Ui_AboutDialog)
{
    ui->setupUi(this);
    setFixedSize(size());
    // The link's target is never read: the label is only a place to click.
    connect(ui->licenseLabel, SIGNAL(linkActivated(QString)), this, SLOT(handleClickedLinked()));
    retranslate();
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::retranslate()
{
    ui->versionLabel->setText(ui->versionLabel->text().arg(QCoreApplication::applicationVersion()));
    ui->labelCopyright->setText(ui->labelCopyright->text().arg(QDate::currentDate().year()));
}

void AboutDialog::handleClickedLinked()
{
    if (QPointer<MainWindow> window = LirundaApplication::mainWindow())
        window->showLicenseAgreement();
}

void AboutDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        retranslate();
    }
}
