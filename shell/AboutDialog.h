#ifndef LIRUNDA_SHELL_ABOUTDIALOG_H
#define LIRUNDA_SHELL_ABOUTDIALOG_H

#include <QDialog>

class Ui_AboutDialog;

// The application's about page, shown inside the internal about page: logo,
// icon, name, version, the rights line of the current year and a link that
// opens the licence agreement in the main window.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Fills the placeholders of the texts the form has just set.
    void retranslate();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void handleClickedLinked();

private:
    Ui_AboutDialog* ui;
};

#endif
