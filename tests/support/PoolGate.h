#ifndef LIRUNDA_TESTS_POOLGATE_H
#define LIRUNDA_TESTS_POOLGATE_H

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace testsupport {

// Keeps every thread of a pool busy (or as many as given) until released,
// at the latest when it goes: what the pool is given meanwhile waits. A
// test that waits for held work by mistake meets its own time limit first:
// the gate lets go by itself only after selfReleaseMs, far longer than any
// test waits for anything, so that no wait of a test can be ended by it.
class PoolGate
{
public:
    static const int selfReleaseMs = 240000;

    explicit PoolGate(QThreadPool* pool, int count = -1)
        : m_gate(std::make_shared<QSemaphore>())
        , m_count(count < 0 ? pool->maxThreadCount() : count)
    {
        const std::shared_ptr<QSemaphore> gate = m_gate;
        for (int i = 0; i < m_count; ++i)
            pool->start([gate] { gate->tryAcquire(1, selfReleaseMs); });
    }
    ~PoolGate() { release(); }
    PoolGate(const PoolGate&) = delete;
    PoolGate& operator=(const PoolGate&) = delete;

    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_gate->release(m_count);
    }

private:
    std::shared_ptr<QSemaphore> m_gate;
    int m_count;
    bool m_released = false;
};

} // namespace testsupport

#endif
