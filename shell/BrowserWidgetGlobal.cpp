#include "shell/BrowserWidgetGlobal.h"

BrowserWidgetGlobal* BrowserWidgetGlobal::singleton()
{
    static BrowserWidgetGlobal instance;
    return &instance;
}

void BrowserWidgetGlobal::emitWidgetLoadingComplete(BrowserWidget* senderBrowser)
{
    emit widgetLoadingComplete(senderBrowser);
}
