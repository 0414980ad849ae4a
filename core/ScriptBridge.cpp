#include "core/ScriptBridge.h"

#include <QEvent>
#include <QRandomGenerator>
#include <QWebFrame>

ScriptBridge::ScriptBridge(QObject* parent)
    : QObject(parent)
{
    blockSignals(true);
}

void ScriptBridge::exposeTo(QWebFrame* frame, const QString& name)
{
    if (!frame)
        return;
    // The bridge passes through the window under a name of its own only
    // while the facade takes it; no page script has run in the new window
    // yet, and none finds it afterwards.
    const QString passage = QStringLiteral("lirundaBridge%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                                                   QLatin1Char('0'));
    frame->addToJavaScriptWindowObject(passage, this);
    frame->evaluateJavaScript(QStringLiteral("(function (make) {"
                                             " var bridge = window['%1'];"
                                             " delete window['%1'];"
                                             " window['%2'] = make(bridge);"
                                             "})(%3);")
                                  .arg(passage, name, facade()));
}

bool ScriptBridge::event(QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete) {
        qWarning("A request to delete the script bridge %s was refused", metaObject()->className());
        return true;
    }
    return QObject::event(event);
}
