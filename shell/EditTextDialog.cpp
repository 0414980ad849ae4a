/*
 * Passes a prompt's caption, label and text straight through to the widgets of its generated form,
 * so the class keeps no copy of its own.
 */
#include "shell/EditTextDialog.h"

#include "ui_EditTextDialog.h"

#include <QPushButton>

EditTextDialog::EditTextDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_EditTextDialog)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
}

EditTextDialog::~EditTextDialog()
{
    // The form object only points at the widgets; the dialog is their parent and deletes them
    // itself.
    delete ui;
}

QString EditTextDialog::caption() const
{
    return windowTitle();
}

void EditTextDialog::setCaption(const QString& caption)
{
    setWindowTitle(caption);
}

QString EditTextDialog::editLabel() const
{
    return ui->label->text();
}

void EditTextDialog::setEditLabel(const QString& label)
{
    ui->label->setText(label);
}

QString EditTextDialog::text() const
{
    return ui->plainTextEdit->toPlainText();
}

void EditTextDialog::setText(const QString& text)
{
    ui->plainTextEdit->setPlainText(text);
}
