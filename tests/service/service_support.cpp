#include "service_support.h"

#include "platform/PdfRenderKit.h"

#include <QCoreApplication>
#include <QImage>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

namespace servicetest {

namespace {

int hookedRender(PdfKitDocument* document, int page, double dpi, int mode, QImage* image)
{
    KitHooks& hooks = kitHooks();
    ++hooks.renders;
    hooks.recordResolution(dpi);
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        hooks.renderedOnGuiThread = true;
    const int now = ++hooks.rendering;
    int most = hooks.mostAtOnce;
    while (now > most && !hooks.mostAtOnce.compare_exchange_weak(most, now)) {
    }
    if (hooks.hold) {
        hooks.entered.release();
        hooks.gate.acquire();
    }
    int rc = pdfKitRenderFailed;
    if (hooks.failuresLeft.fetch_sub(1) <= 0)
        rc = pdfRenderPageImage(document, page, dpi, mode, image);
    --hooks.rendering;
    return rc;
}

} // namespace

QList<double> KitHooks::resolutions()
{
    QMutexLocker locker(&m_mutex);
    return m_resolutions;
}

void KitHooks::recordResolution(double dpi)
{
    QMutexLocker locker(&m_mutex);
    m_resolutions.append(dpi);
}

void KitHooks::reset()
{
    failuresLeft = 0;
    renders = 0;
    mostAtOnce = 0;
    hold = false;
    renderedOnGuiThread = false;
    QMutexLocker locker(&m_mutex);
    m_resolutions.clear();
}

KitHooks& kitHooks()
{
    static KitHooks hooks;
    return hooks;
}

const PdfRenderKit& hookedKit()
{
    static const PdfRenderKit kit = [] {
        PdfRenderKit hooked = PdfRenderKit::standard();
        hooked.renderPageImage = hookedRender;
        return hooked;
    }();
    return kit;
}

void drainPool()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace servicetest
