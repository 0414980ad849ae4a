#ifndef LIRUNDA_CORE_MEMORYMANAGER_H
#define LIRUNDA_CORE_MEMORYMANAGER_H

#include "core/MemoryReservation.h"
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
// The probe answers from a process-wide budget: the memory the system still
// has available (SystemMemory) less what renderings under way have reserved
// (reserve()). A trial malloc would prove nothing on Linux, which grants
// almost any size and lets the out-of-memory killer settle the bill later.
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

    // Takes bytes out of the budget when the probe grants them, in one step
    // (two renderings cannot both be granted the same memory); a reservation
    // that is not granted holds nothing. Held until the allocation it stands
    // for is made, after which the system's own figures count it.
    MemoryReservation reserve(qint64 bytes);

    // The memory the budget starts from in place of the system's available
    // memory (tests: a small machine); negative restores the system's.
    void setMemoryBudget(qint64 bytes);
    // Replaces the probe altogether; an empty function restores the budget.
    void setAllocationProbe(AllocationProbe probe);
    // The budget's answer: bytes fit into the available memory less what
    // is reserved. Where the system gives no figure, a trial allocation.
    bool budgetAllows(qint64 bytes);
    static bool systemAllocationProbe(unsigned int bytes);

    // How long a caller from another thread waits for the GUI thread.
    static const int crossThreadWaitMs = 5000;

private:
    bool freeInOwnThread(unsigned int bytes);

    QList<QMemoryUser> m_users;
    AllocationProbe m_probe;
    qint64 m_budget = -1;
    QMutex m_probeMutex;
};

bool userLessThan(const QMemoryUser& a, const QMemoryUser& b);

#endif
