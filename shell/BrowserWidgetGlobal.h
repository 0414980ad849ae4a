#ifndef LIRUNDA_SHELL_BROWSERWIDGETGLOBAL_H
#define LIRUNDA_SHELL_BROWSERWIDGETGLOBAL_H

#include <QObject>

class BrowserWidget;

// Announces every successful main-frame load of any web tab, so that the
// document viewers embedded in portal pages hear of it without knowing the
// tabs.
class BrowserWidgetGlobal : public QObject
{
    Q_OBJECT

public:
    // The one instance, made on first use and gone at program exit.
    static BrowserWidgetGlobal* singleton();

    void emitWidgetLoadingComplete(BrowserWidget* senderBrowser);

signals:
    void widgetLoadingComplete(BrowserWidget* senderBrowser);

private:
    BrowserWidgetGlobal() = default;
};

#endif
