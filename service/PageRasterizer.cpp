#include "service/PageRasterizer.h"

#include "core/MemoryManager.h"
#include "platform/PdfRenderKit.h"
#include "service/BmpEncoder.h"

#include <QException>
#include <QImage>
#include <QtConcurrent>

#include <cmath>
#include <new>
#include <utility>

namespace {

std::atomic<const PdfRenderKit*> kitOverride{nullptr};

const PdfRenderKit& currentKit()
{
    const PdfRenderKit* kit = kitOverride.load();
    return kit ? *kit : PdfRenderKit::standard();
}

// Wraps the kit's bitmap without copying it and writes it as BMP.
QByteArray encodeBitmap(unsigned char* bits, const PdfBitmapInfo& info, bool mono)
{
    const int rowBytes = mono ? (info.width + 7) / 8 : info.width * 3;
    QImage wrapped(bits, info.width, info.height, rowBytes, mono ? QImage::Format_Mono : QImage::Format_RGB888);
    if (mono) // the kit's set bits are white
        wrapped.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return BmpEncoder::encode(wrapped);
}

} // namespace

PageRasterizer::PageRasterizer(QByteArray data, double dpi, bool mono, QObject* parent)
    : QObject(parent)
    , m_dpi(dpi)
    , m_mono(mono)
    , m_cancelled(std::make_shared<std::atomic_bool>(false))
{
    const PdfRenderKit* kit = &currentKit();
    std::shared_ptr<std::atomic_bool> cancelled = m_cancelled;
    m_future = QtConcurrent::run([kit, data = std::move(data), dpi, mono, cancelled] {
        return generateImage(*kit, data, dpi, mono, *cancelled);
    });
    m_watcher = new QFutureWatcher<Result>;
    connect(m_watcher, &QFutureWatcherBase::finished, this, &PageRasterizer::extractImage);
    m_watcher->setFuture(m_future);
}

PageRasterizer::~PageRasterizer()
{
    m_cancelled->store(true);
    if (m_watcher) {
        m_watcher->disconnect(this);
        delete m_watcher;
    }
}

void PageRasterizer::extractImage()
{
    if (!m_watcher)
        return;
    m_watcher->deleteLater();
    m_watcher = nullptr;
    Result result;
    try {
        result = m_future.result();
    } catch (const QException&) {
        result = Result();
    }
    m_reductionFactor = result.reductionFactor;
    emit pageReady(result.image);
}

PageRasterizer::Result PageRasterizer::generateImage(const QByteArray& data, double dpi, bool mono)
{
    const std::atomic_bool never{false};
    return generateImage(currentKit(), data, dpi, mono, never);
}

PageRasterizer::Result PageRasterizer::generateImage(const PdfRenderKit& kit, const QByteArray& data, double dpi,
                                                     bool mono, const std::atomic_bool& cancelled)
{
    Result result;
    // A resolution that is not a number (a box fitted to an empty page)
    // would never halve down to the end of the loop.
    if (!std::isfinite(dpi) || cancelled)
        return result;

    PdfKitDocument* document = nullptr;
    if (kit.loadMem(&document, data.constData(), std::size_t(data.size())) != pdfKitOk)
        return result;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    kit.getPageBounds(document, 1, &x0, &y0, &x1, &y1);
    const double area = (x1 - x0) * (y1 - y0);
    if (!(area > 0) || !std::isfinite(area)) { // an empty page has nothing to show at any resolution
        kit.free(document);
        return result;
    }

    MemoryManager::instance()->tryFree(memoryReserve);
    unsigned char* bits = nullptr;
    while (dpi > 1 && !cancelled) {
        result.image.clear();
        // Eight bytes per output pixel: the renderer's bitmap and ours.
        const double need = (dpi / 72) * (dpi / 72) * area * 4 * 2;
        int rc = pdfKitOutOfMemory;
        try {
            if (need < probeLimit && MemoryManager::instance()->isCanAlloc(static_cast<unsigned int>(need))) {
                PdfBitmapInfo info = {0, 0, 0};
                rc = kit.convertPageToBitmap(document, 1, dpi, mono ? pdfColorMono : pdfColorRgb, &info, &bits);
                MemoryManager::instance()->tryFree(memoryReserve);
                if (rc == pdfKitOk && (!bits || info.width <= 0 || info.height <= 0))
                    rc = pdfKitRenderFailed;
                if (rc == pdfKitOk && !cancelled)
                    result.image = encodeBitmap(bits, info, mono);
            }
        } catch (const std::bad_alloc&) {
            rc = pdfKitOutOfMemory;
        } catch (const QException&) {
            rc = pdfKitOutOfMemory;
        }
        if (rc == pdfKitOk || cancelled)
            break;
        kit.freeMemory(bits);
        bits = nullptr;
        dpi /= 2;
        result.reductionFactor *= 2;
    }
    kit.freeMemory(bits);
    kit.free(document);
    if (cancelled)
        result.image.clear();
    return result;
}

QSizeF PageRasterizer::calculatePageSize(const QByteArray& data)
{
    const PdfRenderKit& kit = currentKit();
    PdfKitDocument* document = nullptr;
    if (kit.loadMem(&document, data.constData(), std::size_t(data.size())) != pdfKitOk)
        return QSizeF(-1, -1);
    QSizeF size(kit.getPageWidth(document, 1), kit.getPageHeight(document, 1));
    const int rotation = kit.getPageRotation(document, 1);
    if (rotation == 90 || rotation == 270)
        size.transpose();
    kit.free(document);
    return size;
}

void PageRasterizer::setRenderKit(const PdfRenderKit* kit)
{
    kitOverride.store(kit);
}
