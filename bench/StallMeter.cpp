#include "StallMeter.h"

#include <ctime>

namespace {

const int intervalMs = 1;

} // namespace

StallMeter::StallMeter()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StallMeter::beat);
}

qint64 StallMeter::threadCpuNs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void StallMeter::start()
{
    m_longest = Result();
    m_clock.start();
    m_last = 0;
    m_lastCpu = threadCpuNs();
    m_timer.start();
}

StallMeter::Result StallMeter::stop()
{
    beat();
    m_timer.stop();
    Result result = m_longest;
    result.stallMs = qMax(0.0, result.stallMs - intervalMs);
    return result;
}

void StallMeter::beat()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    m_longest.stallMs = qMax(m_longest.stallMs, double(now - m_last) / 1e6);
    m_longest.busyMs = qMax(m_longest.busyMs, double(cpu - m_lastCpu) / 1e6);
    m_last = now;
    m_lastCpu = cpu;
}
