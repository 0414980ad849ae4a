#ifndef LIRUNDA_CORE_MEMORYUSER_H
#define LIRUNDA_CORE_MEMORYUSER_H

class QObject;

// An object that keeps cached data it can give back when a large allocation
// is due. Implementers derive from a QObject class first and from this
// interface second.
class MemoryUser
{
public:
    MemoryUser() = default;

    // Lower values are asked first.
    virtual int memoryUserPriority() = 0;
    // Releases cached data aiming at `bytes`; returns what was released.
    virtual unsigned int freeMemoryAsPossible(unsigned int bytes) = 0;

    QObject* qobject();

protected:
    ~MemoryUser() = default;
    MemoryUser(const MemoryUser&) = default;
    MemoryUser& operator=(const MemoryUser&) = default;
};

#endif
