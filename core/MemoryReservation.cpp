#include "core/MemoryReservation.h"

#include <atomic>
#include <utility>

namespace {

std::atomic<qint64> reserved{0};

} // namespace

MemoryReservation::MemoryReservation(qint64 bytes)
    : m_bytes(bytes)
    , m_granted(true)
{
    reserved += bytes;
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, 0))
    , m_granted(std::exchange(other.m_granted, false))
{
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept
{
    if (this != &other) {
        release();
        m_bytes = std::exchange(other.m_bytes, 0);
        m_granted = std::exchange(other.m_granted, false);
    }
    return *this;
}

MemoryReservation::~MemoryReservation()
{
    release();
}

void MemoryReservation::release()
{
    if (m_granted)
        reserved -= m_bytes;
    m_granted = false;
    m_bytes = 0;
}

qint64 MemoryReservation::reservedBytes()
{
    return reserved.load();
}
