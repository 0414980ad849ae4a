#ifndef LIRUNDA_SHELL_PASSWORDDIALOG_H
#define LIRUNDA_SHELL_PASSWORDDIALOG_H

#include <QDialog>
#include <QString>

class Ui_PasswordDialog;

// Asks for a new password twice; Ok is offered only while both fields hold
// the same, non-empty text. The caller reads newPassword() after Accepted.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    ~PasswordDialog() override;

    QString newPassword() const;

protected:
    void changeEvent(QEvent* event) override;

protected slots:
    void comparePasswords();

private:
    Ui_PasswordDialog* ui;
};

#endif
