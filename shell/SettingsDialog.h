#ifndef LIRUNDA_SHELL_SETTINGSDIALOG_H
#define LIRUNDA_SHELL_SETTINGSDIALOG_H

#include <QDialog>

class Ui_SettingsDialog;

// The application's settings page, shown inside the internal settings page:
// the general page and the proxy page, with Save and Cancel acting on both.
// The buttons are enabled only while a page differs from what is stored.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    bool isModified() const;
    void retranslate();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void checkChanges();
    void applyChanges();
    void cancelChanges();

private:
    Ui_SettingsDialog* ui;
};

#endif
