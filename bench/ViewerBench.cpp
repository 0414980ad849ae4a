// The document viewer paging through a long document served on loopback
// (typeset A4 text pages, fetched as one-page PDFs and rendered by the page
// rasterizer), with its thumbnail strip shown, in a window of a desktop's
// size. Against a reference in the same run: a plain QNetworkAccessManager
// (no cache) fetching the same page's PDF from the same service, poppler's
// bare render of it at the same resolution on the pool, and the pixmap shown
// in a plain graphics view in a window of the same size. Both are timed to
// the frame on screen: from the page change (or the request) until the
// repaint that shows the page has been painted and handed to the window
// system. Measured with the program's disk cache empty and with it full (at
// its size limit, so that every page it caches makes room), each state in
// runs in turns with the reference:
//   - the page change, median of the runs, as a ratio to the reference,
//     and the median of the ratios within each pair (the same page, the one
//     right after the other: the render time of the same bytes wanders by a
//     few milliseconds from moment to moment, and both members of a pair
//     wander together);
//   - the GUI thread's own processor time in it (from the change to the
//     frame), median, and all of it per change over ten changes in a row
//     (what comes after a frame too: the page's thumbnail, the statistics);
//   - the GUI thread's longest stall (gap between ticks of a 1 ms timer, and
//     the thread's own CPU time in its longest stretch) per ten page
//     changes, each shown before the next is asked for, thumbnails loading
//     meanwhile, against ten changes of the reference;
// and the resident memory after 10, 50, 100 and 200 more pages.
// Run it through scripts/bench (offscreen and under Xvfb).
#include "BenchService.h"
#include "BenchSupport.h"
#include "DiskCacheState.h"
#include "StallMeter.h"
#include "TestEnvironment.h"

#include "core/LirundaApplication.h"
#include "service/WebApiConstructor.h"
#include "viewer/DocumentWidget.h"
#include "viewer/GraphicsViewPrivate.h"
#include "viewer/Navigator.h"
#include "viewer/ThumbnailModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScreen>
#include <QTimer>
#include <QtConcurrent>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const int documentPages = 1000;
const QSize windowSize(1920, 1080);
int minimumRuns = 15;
const int budgetMs = 20000;
const int maximumRuns = 200;
const int stallRounds = 5;
const int pagesPerRound = 10;

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QByteArray loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

qint64 threadCpuNs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Timed
{
    double ms = 0;
    double cpuMs = 0; // the GUI thread's own processor time
    bool shown = false;
};

// Times work that ends with a picture on a window: from its start until the
// frame that shows the picture is on screen, that is until the repaint in
// which `surface` is painted while `shown` holds has been painted and
// flushed. The window's repaint (its update request) is run from here, so
// that its end is known; a paint outside one (an expose) ends the wait with
// a call queued from that paint.
class FrameWait : public QObject
{
public:
    FrameWait(QWidget* surface, std::function<bool()> shown)
        : m_surface(surface)
        , m_window(surface->window())
        , m_shown(std::move(shown))
    {
    }

    Timed run(const std::function<void()>& start)
    {
        QEventLoop loop;
        m_loop = &loop;
        m_surface->installEventFilter(this);
        m_window->installEventFilter(this);
        // A timer of the wait's own: QTimer::singleShot() would stay
        // registered for its whole interval after the wait, and a thousand
        // of them make every timer the program starts or stops slower.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(30000);
        m_clock.start();
        m_cpu = threadCpuNs();
        start();
        loop.exec();
        m_window->removeEventFilter(this);
        m_surface->removeEventFilter(this);
        // What the program queued for once its frame is out runs now, not
        // in whatever is timed next: a user's next step never comes within
        // the same turn of the event loop. It counts in the work per change.
        QCoreApplication::sendPostedEvents();
        return m_result;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::UpdateRequest && !m_inRepaint && !m_painted) {
            // The frame is over when the request returns. A call queued
            // from its paint would come only after what the program queued
            // before it (work it does once its frame is out).
            m_inRepaint = true;
            QCoreApplication::sendEvent(m_window, event);
            m_inRepaint = false;
            if (m_painted)
                finish();
            return true;
        }
        if (watched == m_surface && event->type() == QEvent::Paint && !m_painted && m_shown()) {
            m_painted = true;
            if (!m_inRepaint)
                QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void finish()
    {
        m_result.ms = m_clock.nsecsElapsed() / 1e6;
        m_result.cpuMs = (threadCpuNs() - m_cpu) / 1e6;
        m_result.shown = true;
        m_loop->quit();
    }

    QWidget* m_surface;
    QWidget* m_window;
    std::function<bool()> m_shown;
    QEventLoop* m_loop = nullptr;
    QElapsedTimer m_clock;
    qint64 m_cpu = 0;
    bool m_painted = false;
    bool m_inRepaint = false;
    Timed m_result;
};

class ViewerUnderBench
{
public:
    explicit ViewerUnderBench(const QUrl& document)
        : widget(new DocumentWidget(nullptr, document, 0, 1, documentPages, false, false, true))
        , graphicsView(widget->findChild<QGraphicsView*>())
        , view(widget->findChild<GraphicsViewPrivate*>())
        , navigator(widget->findChild<Navigator*>())
        , thumbnails(widget->findChild<ThumbnailModel*>())
    {
        widget->resize(windowSize);
        widget->move(0, 0);
        widget->show();
    }

    double dpi() const { return graphicsView->logicalDpiX(); }

    // Moves to the page and waits until its own image (not a stub or its
    // thumbnail) is on screen.
    Timed moveTo(int page)
    {
        qint64 image = 0;
        const QMetaObject::Connection shown = QObject::connect(widget.get(), &DocumentWidget::viewPage, [&] {
            if (navigator->current() == page && view->pageItem->scale() == 1.0
                && view->pageItem->pixmap().width() > 400)
                image = view->pageItem->pixmap().cacheKey();
        });
        FrameWait wait(graphicsView->viewport(),
                       [&] { return image && view->pageItem->pixmap().cacheKey() == image; });
        const Timed timed = wait.run([&] { navigator->setCurrent(page); });
        QObject::disconnect(shown);
        return timed;
    }

    std::unique_ptr<DocumentWidget> widget;
    QGraphicsView* graphicsView;
    GraphicsViewPrivate* view;
    Navigator* navigator;
    ThumbnailModel* thumbnails;
};

// The reference: a plain network manager without a cache, poppler's bare
// render on the pool, the pixmap shown in a plain graphics view.
class ReferenceViewer
{
public:
    ReferenceViewer()
    {
        item = scene.addPixmap(QPixmap());
        view.setScene(&scene);
        view.resize(windowSize);
        view.show();
    }

    // Beside the viewer where the screen has room, so that neither hides
    // the other.
    void placeBeside(const QWidget& viewer)
    {
        const QScreen* screen = viewer.screen();
        const bool room = screen && screen->geometry().width() >= 2 * windowSize.width();
        view.move(room ? windowSize.width() : 0, 0);
    }

    Timed show(const QUrl& pdf, double dpi)
    {
        qint64 image = 0;
        QFutureWatcher<QImage> watcher;
        QObject::connect(&watcher, &QFutureWatcher<QImage>::finished, [&] {
            item->setPixmap(QPixmap::fromImage(watcher.result()));
            image = item->pixmap().cacheKey();
        });
        FrameWait wait(view.viewport(), [&] { return image && item->pixmap().cacheKey() == image; });
        return wait.run([&] {
            QNetworkReply* reply = manager.get(QNetworkRequest(pdf));
            QObject::connect(reply, &QNetworkReply::finished, &watcher, [&, reply] {
                const QByteArray bytes = reply->readAll();
                reply->deleteLater();
                watcher.setFuture(QtConcurrent::run(bench::bareRender, bytes, dpi));
            });
        });
    }

    QNetworkAccessManager manager;
    QGraphicsScene scene;
    QGraphicsView view;
    QGraphicsPixmapItem* item;
};

struct StateFigures
{
    bench::CacheState state;
    int runs = 0;
    double referenceMs = 0, viewerMs = 0;
    double referenceCpuMs = 0, viewerCpuMs = 0;
    double pairedRatio = 0;
    std::vector<double> referenceStalls, viewerStalls, referenceBusy, viewerBusy;
    // The GUI thread's processor time per change over ten in a row: all the
    // work the changes cause, also what comes after their frames.
    std::vector<double> referenceRoundCpu, viewerRoundCpu;
    int missed = 0;
    qint64 cacheBefore = 0, cacheAfter = 0;
};

double worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

class Bench
{
public:
    Bench(const BenchService& service, ViewerUnderBench& viewer, ReferenceViewer& reference)
        : m_service(service)
        , m_viewer(viewer)
        , m_reference(reference)
        , m_document(service.documentUrl(bench::Kind::Text))
        , m_dpi(viewer.dpi())
    {
    }

    int page = 1;

    StateFigures measure(bench::CacheState state)
    {
        StateFigures figures;
        figures.state = state;
        bench::prepareDiskCache(state, m_document, bench::kindPdf(bench::Kind::Text), ++m_fills);
        figures.cacheBefore = bench::diskCacheSize();

        // The same page both ways, in turns, the order swapped every run.
        std::vector<double> reference, viewer, referenceCpu, viewerCpu, paired;
        const auto both = [&](bool record, bool referenceFirst) {
            ++page;
            bool bothShown = true;
            for (int turn = 0; turn < 2; ++turn) {
                const Timed timed = (turn == 0) == referenceFirst ? referencePage(page) : m_viewer.moveTo(page);
                const bool isReference = (turn == 0) == referenceFirst;
                figures.missed += timed.shown ? 0 : 1;
                bothShown = bothShown && timed.shown;
                if (!record)
                    continue;
                (isReference ? reference : viewer).push_back(timed.ms);
                (isReference ? referenceCpu : viewerCpu).push_back(timed.cpuMs);
            }
            // A change never shown has no time of its own to set against the other's.
            if (record && bothShown)
                paired.push_back(viewer.back() / reference.back());
        };
        both(false, true);
        QElapsedTimer total;
        total.start();
        int run = 0;
        for (; run < minimumRuns || (total.elapsed() < budgetMs && run < maximumRuns); ++run)
            both(true, run % 2 == 0);
        figures.runs = run;
        figures.referenceMs = bench::median(reference);
        figures.viewerMs = bench::median(viewer);
        figures.referenceCpuMs = bench::median(referenceCpu);
        figures.viewerCpuMs = bench::median(viewerCpu);
        figures.pairedRatio = bench::median(paired);

        // Ten page changes at a time, the one and the other in turns.
        for (int round = 0; round < stallRounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool isReference = (turn + round) % 2 == 0;
                StallMeter meter;
                const qint64 cpuAtStart = threadCpuNs();
                meter.start();
                for (int step = 0; step < pagesPerRound; ++step) {
                    const Timed timed = isReference ? referencePage(++page) : m_viewer.moveTo(++page);
                    figures.missed += timed.shown ? 0 : 1;
                }
                const StallMeter::Result result = meter.stop();
                (isReference ? figures.referenceRoundCpu : figures.viewerRoundCpu)
                    .push_back((threadCpuNs() - cpuAtStart) / 1e6 / pagesPerRound);
                (isReference ? figures.referenceStalls : figures.viewerStalls).push_back(result.stallMs);
                (isReference ? figures.referenceBusy : figures.viewerBusy).push_back(result.busyMs);
            }
        }
        figures.cacheAfter = bench::diskCacheSize();
        return figures;
    }

private:
    Timed referencePage(int number)
    {
        return m_reference.show(WebApiConstructor::displayPageUrl(m_document, number, m_dpi), m_dpi);
    }

    const BenchService& m_service;
    ViewerUnderBench& m_viewer;
    ReferenceViewer& m_reference;
    QUrl m_document;
    double m_dpi;
    quint32 m_fills = 0;
};

void printFigures(const StateFigures& f)
{
    std::printf("\ndisk cache %s (%.1f MB before, %.1f MB after)%s\n", bench::cacheStateName(f.state),
                f.cacheBefore / 1048576.0, f.cacheAfter / 1048576.0,
                f.missed ? qPrintable(QStringLiteral("; %1 pages never shown").arg(f.missed)) : "");
    std::printf("%-56s %10s %10s %8s\n", "", "reference", "viewer", "ratio");
    std::printf("%-56s %8.1fms %8.1fms %7.2fx   (goal 1.1x)\n",
                qPrintable(QStringLiteral("page change to its frame on screen, median of %1").arg(f.runs)),
                f.referenceMs, f.viewerMs, f.viewerMs / f.referenceMs);
    std::printf("%-56s %10s %10s %7.2fx   (goal 1.1x)\n", "  the same, median of the ratios within each pair", "", "",
                f.pairedRatio);
    std::printf("%-56s %8.1fms %8.1fms %7.2fx   (goal < 4 ms)\n", "GUI thread's own work in it, median",
                f.referenceCpuMs, f.viewerCpuMs, f.viewerCpuMs / f.referenceCpuMs);
    std::printf("%-56s %8.1fms %8.1fms %7.2fx\n",
                qPrintable(QStringLiteral("  all of it, %1 changes in a row, median of %2").arg(pagesPerRound).arg(stallRounds)),
                bench::median(f.referenceRoundCpu), bench::median(f.viewerRoundCpu),
                bench::median(f.viewerRoundCpu) / bench::median(f.referenceRoundCpu));
    std::printf("%-56s %8.1fms %8.1fms %7.2fx\n",
                qPrintable(QStringLiteral("longest stall per %1 page changes, median of %2").arg(pagesPerRound).arg(stallRounds)),
                bench::median(f.referenceStalls), bench::median(f.viewerStalls),
                bench::median(f.viewerStalls) / bench::median(f.referenceStalls));
    std::printf("%-56s %8.1fms %8.1fms\n", "  worst of them", worst(f.referenceStalls), worst(f.viewerStalls));
    std::printf("%-56s %8.1fms %8.1fms\n", "GUI thread's longest busy stretch in them, median",
                bench::median(f.referenceBusy), bench::median(f.viewerBusy));
}

} // namespace

int main(int argc, char* argv[])
{
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    const int runsAt = application.arguments().indexOf(QStringLiteral("--runs"));
    if (runsAt > 0 && runsAt + 1 < application.arguments().size())
        minimumRuns = qMax(1, application.arguments().at(runsAt + 1).toInt());
    const BenchService service(documentPages);
    if (!service.isRunning()) {
        std::printf("the loopback service did not start\n");
        return 1;
    }
    const QUrl document = service.documentUrl(bench::Kind::Text);
    testsupport::writeServiceConfiguration(document.resolved(QUrl(QStringLiteral("/"))));
    application.createNetworkAccessManager();

    ViewerUnderBench viewer(document);
    ReferenceViewer reference;
    reference.placeBeside(*viewer.widget);
    if (!viewer.moveTo(1).shown) {
        std::printf("the first page did not arrive\n");
        return 1;
    }
    spinFor(1000);
    const QScreen* screen = viewer.widget->screen();
    std::printf("Document viewer paging through a %d-page document of typeset A4 text pages on loopback,\n"
                "platform %s, screen %d x %d, windows %d x %d, thumbnail strip shown, zoom 100 %% at %.0f dpi;\n"
                "reference: plain network manager without cache, bare render on the pool, pixmap in a plain\n"
                "graphics view; load average at start %s\n",
                documentPages, qPrintable(QGuiApplication::platformName()), screen->geometry().width(),
                screen->geometry().height(), windowSize.width(), windowSize.height(), viewer.dpi(),
                loadAverage().constData());

    Bench bench(service, viewer, reference);
    for (bench::CacheState state : {bench::CacheState::Empty, bench::CacheState::Full})
        printFigures(bench.measure(state));

    // Resident memory over 200 pages from here.
    std::printf("\n%-50s %10s %16s %14s\n", "resident memory after paging (pages from here)", "RSS", "thumbnails held",
                "RSS less them");
    const int start = bench.page;
    for (int target : {10, 50, 100, 200}) {
        while (bench.page - start < target)
            viewer.moveTo(++bench.page);
        spinFor(300);
        int cached = 0;
        double cachedMb = 0;
        for (int p = 1; p <= documentPages; ++p) {
            if (!viewer.thumbnails->isPageInCache(p))
                continue;
            const QPixmap thumbnail = viewer.thumbnails->thumbnail(p, false);
            cachedMb += double(thumbnail.width()) * thumbnail.height() * thumbnail.depth() / 8 / 1048576.0;
            ++cached;
        }
        const double rss = residentKb() / 1024.0;
        std::printf("%-50s %8.1fMB %5d, %6.1fMB %12.1fMB\n", qPrintable(QStringLiteral("after %1 pages").arg(target)),
                    rss, cached, cachedMb, rss - cachedMb);
    }
    std::printf("\nload average at the end %s\n", loadAverage().constData());
    return 0;
}
