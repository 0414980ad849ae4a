#ifndef LIRUNDA_SERVICE_PAGERASTERIZER_H
#define LIRUNDA_SERVICE_PAGERASTERIZER_H

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSizeF>

#include <atomic>
#include <memory>

struct PdfRenderKit;

// Renders page 1 of a one-page PDF into an image on the global thread pool,
// so the GUI thread never waits for it: the renderer's own bitmap, in
// Format_RGB32 for colour and Format_Mono for black and white, handed over
// without a copy (the page reply writes its BMP body from it). Before each
// rendering its memory is reserved from the process's budget; when it does
// not fit, the resolution is halved and the page rendered again, and
// reductionFactor() says by how much it had to be lowered, so the viewer
// can scale the image back.
//
// One rasterizer runs one task and emits pageReady once, in its own thread.
// Destroying it while the task runs is safe: the task notices, skips what is
// left of the work where it can, and nothing is emitted.
class PageRasterizer : public QObject
{
    Q_OBJECT

public:
    // What a task hands back: the image (null when rendering failed) and
    // the factor by which the resolution was lowered (1, 2, 4, ...).
    struct Result
    {
        QImage image;
        double reductionFactor = 1.0;
    };

    // Room asked of the memory manager around each rendering.
    static constexpr unsigned int memoryReserve = 100000000u;
    // Renderings whose estimated need reaches this are not tried at all.
    static constexpr double probeLimit = 3221225472.0;

    // The memory a rendering is estimated to need: eight bytes per output
    // pixel, the renderer's bitmap and its working planes with room to spare.
    static double memoryNeed(double dpi, double pageArea);

    // data must be a PDF; dpi is the wanted resolution, the same in both
    // directions; mono asks for a 1-bit image instead of a 24-bit one.
    PageRasterizer(QByteArray data, double dpi, bool mono, QObject* parent = nullptr);
    ~PageRasterizer() override;

    // The factor of the delivered image; 1 until pageReady.
    double reductionFactor() const { return m_reductionFactor; }
    // The resolution given at construction (not the lowered one).
    double lastDpiUsed() const { return m_dpi; }

    // The rendering itself, in the calling thread, with the current kit.
    static Result generateImage(const QByteArray& data, double dpi, bool mono);

    // Page 1's size in points with its rotation applied; -1 x -1 when the
    // data does not open.
    static QSizeF calculatePageSize(const QByteArray& data);

    // Lets a test put another PDF kit under the rasterizers started from now
    // on (and under calculatePageSize); null restores the standard kit.
    static void setRenderKit(const PdfRenderKit* kit);

signals:
    void pageReady(QImage image);
    void error();

private slots:
    void extractImage();

private:
    static Result generateImage(const PdfRenderKit& kit, const QByteArray& data, double dpi, bool mono,
                                const std::atomic_bool& cancelled);

    // What the rasterizer and its task share: the task writes the result
    // here, so that nothing but the image handed on keeps a reference to it.
    // The task's end is posted to the rasterizer while it lives (a future
    // watcher would do the same, at the cost of asking the system for its
    // processor count every time one is made).
    struct Task
    {
        std::atomic_bool cancelled{false};
        Result result;
        QMutex receiverLock;
        PageRasterizer* receiver = nullptr;
    };

    double m_reductionFactor = 1.0;
    bool m_extracted = false;
    double m_dpi;
    bool m_mono;
    std::shared_ptr<Task> m_task;
};

#endif
