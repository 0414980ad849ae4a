#ifndef LIRUNDA_SHELL_GENERALSETTINGSWIDGET_H
#define LIRUNDA_SHELL_GENERALSETTINGSWIDGET_H

#include <QWidget>

class Ui_GeneralSettingsWidget;

// The general page of the settings: the interface language, chosen from the
// translations next to the executable. Nothing is stored before submit().
class GeneralSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralSettingsWidget(QWidget* parent = nullptr);
    ~GeneralSettingsWidget() override;

    bool isModified() const;
    // Rebuilds the language list (its "Auto" row is translated) and shows
    // the stored language, without a changed() signal.
    void retranslate();

signals:
    void changed();

public slots:
    // False when the chosen language is the stored one: nothing is stored.
    bool submit();
    void revert();

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_GeneralSettingsWidget* ui;
    int storedIndex = 0;
};

#endif
