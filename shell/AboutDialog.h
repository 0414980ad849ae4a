#ifndef LIRUNDA_SHELL_ABOUTDIALOG_H
#define LIRUNDA_SHELL_ABOUTDIALOG_H

#include <QDialog>

// The application's about page, shown inside the internal about page.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;
};

#endif
