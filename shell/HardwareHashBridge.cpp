/*
 * Forwards four reads from scripts to the hash object through a guarded pointer, and supplies the
 * script function that wraps the bridge in a frozen object.
 */
#include "shell/HardwareHashBridge.h"

#include "network/HardwareHash.h"

HardwareHashBridge::HardwareHashBridge(HardwareHash* source, QObject* parent)
    : ScriptBridge(parent)
    , source(source)
{
}

QString HardwareHashBridge::hash() const
{
    return source ? source->getHash() : QString();
}

QString HardwareHashBridge::ip() const
{
    return source ? source->getIp() : QString();
}

QString HardwareHashBridge::hostname() const
{
    return source ? source->getHostname() : QString();
}

QVariantMap HardwareHashBridge::hardware() const
{
    return source ? source->getHardware() : QVariantMap();
}

// Freezing stops a page from adding, removing or redefining the names. The four properties are
// getters, so they still ask the bridge after the freeze, whereas plain values would be fixed when
// the function runs.
QString HardwareHashBridge::facade() const
{
    // Read at every access, as the host name and address may change.
    return QStringLiteral("function (bridge) {"
                          " 'use strict';"
                          " var values = {};"
                          " ['hash', 'ip', 'hostname', 'hardware'].forEach(function (name) {"
                          "  Object.defineProperty(values, name, { enumerable: true,"
                          "   get: function () { return bridge[name]; } });"
                          " });"
                          " return Object.freeze(values);"
                          "}");
}
