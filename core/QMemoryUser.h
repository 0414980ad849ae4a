#ifndef LIRUNDA_CORE_QMEMORYUSER_H
#define LIRUNDA_CORE_QMEMORYUSER_H

#include <QObject>
#include <QPointer>

class MemoryUser;

// The registry's guarded handle on a memory user: it watches the user's
// QObject side, turns null when that object is destroyed, and finds the
// interface again by a cross cast.
class QMemoryUser
{
public:
    QMemoryUser() = default;
    explicit QMemoryUser(QObject* object)
        : m_object(object)
    {
    }

    MemoryUser* user() const;
    QObject* object() const { return m_object.data(); }
    bool isNull() const { return m_object.isNull(); }

private:
    QPointer<QObject> m_object;
};

#endif
