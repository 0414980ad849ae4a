#include "core/MemoryUser.h"

#include <QObject>

QObject* MemoryUser::qobject()
{
    return dynamic_cast<QObject*>(this);
}
