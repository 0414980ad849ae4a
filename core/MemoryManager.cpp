#include "core/MemoryManager.h"

#include "core/MemoryUser.h"
#include "core/SystemMemory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

QMutex instanceMutex;
QPointer<MemoryManager> currentManager;
// Makes probing and reserving one step for all managers: the reservations
// are the process's, whichever manager granted them.
QMutex reservationMutex;

const SystemMemory& systemMemory()
{
    static const SystemMemory memory;
    return memory;
}

// Keeps the compiler from folding the probe's malloc/free pair away.
void* volatile probeSink = nullptr;

} // namespace

MemoryManager::MemoryManager(QObject* parent)
    : QObject(parent)
{
}

MemoryManager* MemoryManager::resetManager()
{
    return reinterpret_cast<MemoryManager*>(quintptr(1));
}

MemoryManager* MemoryManager::instance(MemoryManager* manager)
{
    QMutexLocker lock(&instanceMutex);
    if (!manager) {
        if (!currentManager) {
            auto* created = new MemoryManager;
            // Memory users live in the GUI thread, and so must the manager
            // that talks to them, whoever asks first.
            if (QCoreApplication* application = QCoreApplication::instance())
                created->moveToThread(application->thread());
            currentManager = created;
        }
        return currentManager;
    }
    if (currentManager && currentManager != manager)
        currentManager->deleteLater();
    currentManager = manager == resetManager() ? nullptr : manager;
    return currentManager;
}

void MemoryManager::registerMemoryUser(MemoryUser* user)
{
    if (user)
        m_users.append(QMemoryUser(user->qobject()));
}

void MemoryManager::unregisterMemoryUser(MemoryUser* user)
{
    QObject* object = user ? user->qobject() : nullptr;
    for (int i = m_users.size() - 1; i >= 0; --i) {
        if (m_users.at(i).isNull() || m_users.at(i).object() == object)
            m_users.removeAt(i);
    }
}

bool MemoryManager::systemAllocationProbe(unsigned int bytes)
{
    void* block = std::malloc(bytes);
    if (!block)
        return false;
    probeSink = block;
    std::free(probeSink);
    probeSink = nullptr;
    return true;
}

void MemoryManager::setAllocationProbe(AllocationProbe probe)
{
    QMutexLocker lock(&m_probeMutex);
    m_probe = std::move(probe);
}

void MemoryManager::setMemoryBudget(qint64 bytes)
{
    QMutexLocker lock(&m_probeMutex);
    m_budget = bytes;
}

bool MemoryManager::budgetAllows(qint64 bytes)
{
    qint64 available = -1;
    {
        QMutexLocker lock(&m_probeMutex);
        available = m_budget;
    }
    if (available < 0)
        available = systemMemory().availableBytes();
    if (available < 0)
        return bytes <= qint64(0xFFFFFFFEu) && systemAllocationProbe(static_cast<unsigned int>(bytes));
    return bytes <= available - MemoryReservation::reservedBytes();
}

bool MemoryManager::isCanAlloc(unsigned int bytes)
{
    if (bytes == 0xFFFFFFFFu)
        return false;
    AllocationProbe probe;
    {
        QMutexLocker lock(&m_probeMutex);
        probe = m_probe;
    }
    try {
        return probe ? probe(bytes) : budgetAllows(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

MemoryReservation MemoryManager::reserve(qint64 bytes)
{
    if (bytes < 0 || bytes >= qint64(0xFFFFFFFFu))
        return MemoryReservation();
    QMutexLocker lock(&reservationMutex);
    if (!isCanAlloc(static_cast<unsigned int>(bytes)))
        return MemoryReservation();
    return MemoryReservation(bytes);
}

bool userLessThan(const QMemoryUser& a, const QMemoryUser& b)
{
    return a.user()->memoryUserPriority() < b.user()->memoryUserPriority();
}

QList<QMemoryUser> MemoryManager::sortedMemoryUsers()
{
    QList<QMemoryUser> users = m_users;
    for (int i = users.size() - 1; i >= 0; --i) {
        if (users.at(i).isNull() || !users.at(i).user())
            users.removeAt(i);
    }
    std::sort(users.begin(), users.end(), userLessThan);
    return users;
}

bool MemoryManager::tryFree(unsigned int bytes)
{
    if (isCanAlloc(bytes))
        return true;
    if (QThread::currentThread() == thread())
        return freeInOwnThread(bytes);

    struct Outcome
    {
        QSemaphore done;
        bool result = false;
    };
    auto outcome = std::make_shared<Outcome>();
    QPointer<MemoryManager> self(this);
    QMetaObject::invokeMethod(this, [self, outcome, bytes] {
        outcome->result = self && self->freeInOwnThread(bytes);
        outcome->done.release();
    }, Qt::QueuedConnection);
    if (outcome->done.tryAcquire(1, crossThreadWaitMs))
        return outcome->result;
    return isCanAlloc(bytes);
}

bool MemoryManager::freeInOwnThread(unsigned int bytes)
{
    const QList<QMemoryUser> users = sortedMemoryUsers();
    unsigned int remainder = bytes;
    bool firstPassComplete = true;

    for (const QMemoryUser& entry : users) {
        MemoryUser* user = entry.user();
        if (!user)
            continue;
        const unsigned int freed = user->freeMemoryAsPossible(remainder);
        remainder = (freed == 0 || freed >= remainder) ? 0 : remainder - freed;
        if (remainder == 0) {
            if (isCanAlloc(bytes))
                return true;
            firstPassComplete = false;
            break;
        }
    }
    if (firstPassComplete && remainder > 0 && isCanAlloc(bytes))
        return true;

    for (const QMemoryUser& entry : users) {
        MemoryUser* user = entry.user();
        if (!user)
            continue;
        user->freeMemoryAsPossible(bytes);
        if (isCanAlloc(bytes))
            return true;
    }
    return isCanAlloc(bytes);
}
