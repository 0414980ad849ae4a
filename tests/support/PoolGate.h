#ifndef LIRUNDA_TESTS_POOLGATE_H
#define LIRUNDA_TESTS_POOLGATE_H

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace testsupport {

// Keeps every thread of a pool busy until released (at the latest when it
// goes, or after 30 s, so that a test that waits for the pool's work by
// mistake fails instead of hanging): what the pool is given meanwhile waits.
class PoolGate
{
public:
    explicit PoolGate(QThreadPool* pool)
        : m_gate(std::make_shared<QSemaphore>())
        , m_count(pool->maxThreadCount())
    {
        const std::shared_ptr<QSemaphore> gate = m_gate;
        for (int i = 0; i < m_count; ++i)
            pool->start([gate] { gate->tryAcquire(1, 30000); });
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
