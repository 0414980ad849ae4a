/*
 * Turns a button press into one of the Result codes, which done() hands back through exec().
 */
#include "shell/ExitWindowDialog.h"

#include "ui_ExitWindowDialog.h"

ExitWindowDialog::ExitWindowDialog(bool offerRemember, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , ui(new Ui_ExitWindowDialog)
{
    ui->setupUi(this);
    ui->line->setVisible(offerRemember);
    ui->rememberCloseAllCheckBox->setVisible(offerRemember);
    // Hidden rows take no room: the dialog is as small as what it shows.
    setFixedSize(minimumSizeHint());

    connect(ui->closeAllButton, SIGNAL(clicked()), this, SLOT(closeAllClicked()));
    connect(ui->cancelButton, SIGNAL(clicked()), this, SLOT(cancelClicked()));
}

ExitWindowDialog::~ExitWindowDialog()
{
    delete ui;
}

void ExitWindowDialog::closeAllClicked()
{
    // The box is read even when its row is hidden. QDialog::accept() would give 1, which matches
    // no Result, so the button calls done() itself.
    done(ui->rememberCloseAllCheckBox->isChecked() ? CloseAllAndDoNotAskAgain : CloseAll);
}

void ExitWindowDialog::cancelClicked()
{
    done(DoNotClose);
}
