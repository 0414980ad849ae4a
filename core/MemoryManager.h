#ifndef LIRUNDA_CORE_MEMORYMANAGER_H
#define LIRUNDA_CORE_MEMORYMANAGER_H

#include "core/QMemoryUser.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <functional>

class MemoryUser;

// Makes room for a large allocation (a page image) by asking the registered
// memory users, lowest priority value first, to give back cached data. It
// first probes whether the block can be had at all and asks nobody if so.
//
// Memory users are GUI objects. A call from another thread (the page
// rasterizer) probes in its own thread; when users must be asked, that part
// runs in the GUI thread while the caller waits, never longer than a few
// seconds, so a busy GUI thread cannot dead-lock a render.
class MemoryManager : public QObject
{
public:
    using AllocationProbe = std::function<bool(unsigned int bytes)>;

    explicit MemoryManager(QObject* parent = nullptr);

    static MemoryManager* instance(MemoryManager* manager = nullptr);
    static MemoryManager* resetManager();

    void registerMemoryUser(MemoryUser* user);
    void unregisterMemoryUser(MemoryUser* user);

    bool tryFree(unsigned int bytes);
    bool isCanAlloc(unsigned int bytes);
    QList<QMemoryUser> sortedMemoryUsers();

    // Replaces the probe (tests: on Linux the system allocator hardly ever
    // refuses, thanks to overcommit). An empty function restores the default.
    void setAllocationProbe(AllocationProbe probe);
    static bool systemAllocationProbe(unsigned int bytes);

    // How long a caller from another thread waits for the GUI thread.
    static const int crossThreadWaitMs = 5000;

private:
    bool freeInOwnThread(unsigned int bytes);

    QList<QMemoryUser> m_users;
    AllocationProbe m_probe;
    QMutex m_probeMutex;
};

bool userLessThan(const QMemoryUser& a, const QMemoryUser& b);

#endif
