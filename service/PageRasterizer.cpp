#include "service/PageRasterizer.h"

#include "core/ImageRelease.h"
#include "core/MemoryManager.h"
#include "platform/PdfRenderKit.h"

#include <QException>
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

} // namespace

PageRasterizer::PageRasterizer(QByteArray data, double dpi, bool mono, QObject* parent)
    : QObject(parent)
    , m_dpi(dpi)
    , m_mono(mono)
    , m_task(std::make_shared<Task>())
{
    m_task->receiver = this;
    const PdfRenderKit* kit = &currentKit();
    std::shared_ptr<Task> task = m_task;
    QtConcurrent::run([kit, data = std::move(data), dpi, mono, task] {
        // However the rendering ends, the rasterizer hears of it, if it is
        // still there.
        struct Notice
        {
            ~Notice()
            {
                const QMutexLocker lock(&task.receiverLock);
                if (PageRasterizer* receiver = task.receiver)
                    QMetaObject::invokeMethod(receiver, [receiver] { receiver->extractImage(); }, Qt::QueuedConnection);
            }
            Task& task;
        } notice{ *task };
        task->result = generateImage(*kit, data, dpi, mono, task->cancelled);
    });
}

PageRasterizer::~PageRasterizer()
{
    m_task->cancelled = true;
    // No notice is posted from here on; one already posted goes with us.
    const QMutexLocker lock(&m_task->receiverLock);
    m_task->receiver = nullptr;
}

void PageRasterizer::extractImage()
{
    if (m_extracted)
        return;
    m_extracted = true;
    // The task has ended: its result is ours alone now (an exception that
    // left the task leaves the empty result).
    Result result = std::move(m_task->result);
    m_task->result = Result();
    m_reductionFactor = result.reductionFactor;
    emit pageReady(result.image);
    // A receiver that did not keep the page left us its last reference.
    ImageRelease::offGuiThread(std::move(result.image));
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

    MemoryManager* memory = MemoryManager::instance();
    memory->tryFree(memoryReserve);
    while (dpi > 1 && !cancelled) {
        result.image = QImage();
        const double need = memoryNeed(dpi, area);
        int rc = pdfKitOutOfMemory;
        try {
            // Held while the page is rendered: renderings that start
            // meanwhile are not granted the same memory.
            const MemoryReservation reservation =
                need < probeLimit ? memory->reserve(qint64(need)) : MemoryReservation();
            if (reservation.isGranted()) {
                rc = kit.renderPageImage(document, 1, dpi, mono ? pdfColorMono : pdfColorRgb, &result.image);
                memory->tryFree(memoryReserve);
                if (rc == pdfKitOk && result.image.isNull())
                    rc = pdfKitRenderFailed;
            }
        } catch (const std::bad_alloc&) {
            rc = pdfKitOutOfMemory;
        } catch (const QException&) {
            rc = pdfKitOutOfMemory;
        }
        if (rc == pdfKitOk || cancelled)
            break;
        result.image = QImage();
        dpi /= 2;
        result.reductionFactor *= 2;
    }
    kit.free(document);
    if (cancelled)
        result.image = QImage();
    return result;
}

double PageRasterizer::memoryNeed(double dpi, double pageArea)
{
    return (dpi / 72) * (dpi / 72) * pageArea * 4 * 2;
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
