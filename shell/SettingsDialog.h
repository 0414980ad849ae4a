#ifndef LIRUNDA_SHELL_SETTINGSDIALOG_H
#define LIRUNDA_SHELL_SETTINGSDIALOG_H

#include <QDialog>

// The application's settings page, shown inside the internal settings page.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;
};

#endif
