#include "core/QMemoryUser.h"

#include "core/MemoryUser.h"

MemoryUser* QMemoryUser::user() const
{
    return dynamic_cast<MemoryUser*>(m_object.data());
}
