#ifndef LIRUNDA_TESTS_SERVICE_SUPPORT_H
#define LIRUNDA_TESTS_SERVICE_SUPPORT_H

#include <QList>
#include <QMutex>
#include <QSemaphore>

#include <atomic>

struct PdfRenderKit;

namespace servicetest {

// What the hooked PDF kit does and saw: renders can be made to fail or to
// wait at a gate, and are counted with their resolutions and threads.
struct KitHooks
{
    std::atomic<int> failuresLeft{0};
    std::atomic<int> renders{0};
    std::atomic<int> rendering{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> renderedOnGuiThread{false};
    QSemaphore entered;
    QSemaphore gate;

    // The resolution of every render asked of the kit, in order.
    QList<double> resolutions();
    void recordResolution(double dpi);
    // Back to no failures, no holding, nothing counted.
    void reset();

private:
    QMutex m_mutex;
    QList<double> m_resolutions;
};

KitHooks& kitHooks();
// The standard kit with the hooks in its render call.
const PdfRenderKit& hookedKit();
// Lets every pool task end and its result arrive.
void drainPool();

} // namespace servicetest

#endif
