#include "shell/PasswordDialog.h"

#include "ui_PasswordDialog.h"

#include <QEvent>
#include <QPushButton>

PasswordDialog::PasswordDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_PasswordDialog)
{
    ui->setupUi(this);
    connect(ui->lineEditNewPassword, SIGNAL(textChanged(QString)), this, SLOT(comparePasswords()));
    connect(ui->lineEditNewPasswordConfirmation, SIGNAL(textChanged(QString)), this, SLOT(comparePasswords()));
    // Ok starts disabled: two empty fields are no password.
    comparePasswords();
}

PasswordDialog::~PasswordDialog()
{
    delete ui;
}

QString PasswordDialog::newPassword() const
{
    return ui->lineEditNewPassword->text();
}

void PasswordDialog::comparePasswords()
{
    const QString password = ui->lineEditNewPassword->text();
    ui->buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(!password.isEmpty() && password == ui->lineEditNewPasswordConfirmation->text());
}

void PasswordDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
