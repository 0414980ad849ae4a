#ifndef LIRUNDA_SHELL_HARDWAREHASHBRIDGE_H
#define LIRUNDA_SHELL_HARDWAREHASHBRIDGE_H

#include "core/ScriptBridge.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

class HardwareHash;

// What page scripts find under HardwareHash::exposedName(): the
// workstation's four read-only values, read from the application's hash
// object, which stays out of scripts. Empty once that object has gone.
class HardwareHashBridge : public ScriptBridge
{
    Q_OBJECT
    Q_PROPERTY(QString hash READ hash)
    Q_PROPERTY(QString ip READ ip)
    Q_PROPERTY(QString hostname READ hostname)
    Q_PROPERTY(QVariantMap hardware READ hardware)

public:
    HardwareHashBridge(HardwareHash* source, QObject* parent);

    QString hash() const;
    QString ip() const;
    QString hostname() const;
    QVariantMap hardware() const;

protected:
    QString facade() const override;

private:
    QPointer<HardwareHash> source;
};

#endif
