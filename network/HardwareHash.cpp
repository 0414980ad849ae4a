#include "network/HardwareHash.h"

HardwareHash::HardwareHash(QObject* parent)
    : QObject(parent)
{
}
