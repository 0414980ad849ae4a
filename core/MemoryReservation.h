#ifndef LIRUNDA_CORE_MEMORYRESERVATION_H
#define LIRUNDA_CORE_MEMORYRESERVATION_H

#include <QtGlobal>

// A share of the process's memory budget, held for a large allocation that
// is under way (a page being rendered) and given back when it goes out of
// scope. While it is held, the memory manager's probe counts it as taken, so
// several renderings at once cannot all be granted the same free memory.
// Made by MemoryManager::reserve().
class MemoryReservation
{
public:
    MemoryReservation() = default;
    MemoryReservation(MemoryReservation&& other) noexcept;
    MemoryReservation& operator=(MemoryReservation&& other) noexcept;
    ~MemoryReservation();

    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

    bool isGranted() const { return m_granted; }
    qint64 bytes() const { return m_bytes; }
    // Gives the share back now.
    void release();

    // What all reservations of the process hold at this moment.
    static qint64 reservedBytes();

private:
    friend class MemoryManager;
    // Takes the bytes out of the budget; the manager has checked they fit.
    explicit MemoryReservation(qint64 bytes);

    qint64 m_bytes = 0;
    bool m_granted = false;
};

#endif
