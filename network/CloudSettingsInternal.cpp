#include "network/CloudSettingsInternal.h"

CloudSettingsInternal::CloudSettingsInternal(QObject* parent)
    : QObject(parent)
{
}

void CloudSettingsInternal::applyIncomingSettings(bool, QByteArray)
{
}
