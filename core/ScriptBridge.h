#ifndef LIRUNDA_CORE_SCRIPTBRIDGE_H
#define LIRUNDA_CORE_SCRIPTBRIDGE_H

#include <QObject>
#include <QString>

class QWebFrame;

// The base of what page scripts are given in place of the application's own
// objects. The web engine shows scripts every QObject member, QObject's own
// among them (the signals destroyed() and objectNameChanged(), the slot
// deleteLater()), and drops a whole array argument when one element is NaN
// or undefined. So scripts never hold the bridge itself: exposeTo() puts a
// plain script object into the frame, made by facade() around the bridge,
// which offers only what the bridge is for and hands over plain data.
//
// The bridge itself emits no signal, so that nothing connected to one runs
// inside the application, and refuses deferred deletion: only its owner
// ends it.
class ScriptBridge : public QObject
{
    Q_OBJECT

public:
    explicit ScriptBridge(QObject* parent = nullptr);

    // Adds the facade to the frame's window under the name.
    void exposeTo(QWebFrame* frame, const QString& name);

protected:
    bool event(QEvent* event) override;
    // A script function expression: takes the bridge as scripts would see
    // it and returns the object scripts get instead.
    virtual QString facade() const = 0;
};

#endif
