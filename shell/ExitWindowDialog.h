#ifndef LIRUNDA_SHELL_EXITWINDOWDIALOG_H
#define LIRUNDA_SHELL_EXITWINDOWDIALOG_H

#include <QDialog>

class Ui_ExitWindowDialog;

// Asks whether to close the application while several tabs are open. The
// result code says what to do (see Result).
class ExitWindowDialog : public QDialog
{
    Q_OBJECT

public:
    enum Result {
        DoNotClose = QDialog::Rejected, // Cancel, Escape or the window closed
        CloseAll = 2,
        CloseAllAndDoNotAskAgain = 3,
    };

    // With offerRemember the user may also tick "Always close without
    // question".
    ExitWindowDialog(bool offerRemember, QWidget* parent);
    ~ExitWindowDialog() override;

protected slots:
    void closeAllClicked();
    void cancelClicked();

private:
    Ui_ExitWindowDialog* ui;
};

#endif
