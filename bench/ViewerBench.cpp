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
// then held keys: 60 page changes in a row at a fixed pace (30 and 60 a
// second), as a held Page Down makes them, never waiting for a page, from
// the service (pages not fetched before) and from the cache (the same pages
// again, each shown once meanwhile), against the reference driven at the
// same pace (each of its pages shown as it comes, unless a later one is
// there): the paints of the page view per change, the changes not painted
// before the next came, the longest gap between paints from the first
// change until the last page is painted, and how far the changes fell
// behind their time; and the resident memory after 10, 50, 100 and 200 more
// pages.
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

const int documentPages = 2000;
const QSize windowSize(1920, 1080);
int minimumRuns = 15;
const int budgetMs = 20000;
const int maximumRuns = 200;
const int stallRounds = 5;
const int pagesPerRound = 10;
const int heldKeyChanges = 60;
int heldKeyRuns = 5;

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
        // What the program queued meanwhile runs now, not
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
            // before it.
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

    // Watches for the page's own image (not a stub or its thumbnail) on the
    // page view while it lives.
    class ImageWatch
    {
    public:
        ImageWatch(const ViewerUnderBench& viewer, int page)
            : m_viewer(viewer)
        {
            m_shown = QObject::connect(viewer.widget.get(), &DocumentWidget::viewPage, [this, page] {
                const QGraphicsPixmapItem* item = m_viewer.view->pageItem;
                if (m_viewer.navigator->current() == page && item->scale() == 1.0 && item->pixmap().width() > 400)
                    m_image = item->pixmap().cacheKey();
            });
        }
        ~ImageWatch() { QObject::disconnect(m_shown); }
        bool onView() const { return m_image && m_viewer.view->pageItem->pixmap().cacheKey() == m_image; }

    private:
        const ViewerUnderBench& m_viewer;
        QMetaObject::Connection m_shown;
        qint64 m_image = 0;
    };

    // Moves to the page and waits until its own image is on screen.
    Timed moveTo(int page)
    {
        const ImageWatch image(*this, page);
        FrameWait wait(graphicsView->viewport(), [&] { return image.onView(); });
        return wait.run([&] { navigator->setCurrent(page); });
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

    // Asks for the page; its image is shown once rendered unless a page
    // asked for later is on the view already. `shown` holds the latest
    // order number shown.
    void ask(const QUrl& pdf, double dpi, int order, const std::shared_ptr<int>& shown)
    {
        QNetworkReply* reply = manager.get(QNetworkRequest(pdf));
        QObject::connect(reply, &QNetworkReply::finished, &view, [this, reply, dpi, order, shown] {
            const QByteArray bytes = reply->readAll();
            reply->deleteLater();
            auto* watcher = new QFutureWatcher<QImage>(&view);
            QObject::connect(watcher, &QFutureWatcher<QImage>::finished, &view, [this, watcher, order, shown] {
                watcher->deleteLater();
                if (order <= *shown)
                    return;
                *shown = order;
                item->setPixmap(QPixmap::fromImage(watcher->result()));
            });
            watcher->setFuture(QtConcurrent::run(bench::bareRender, bytes, dpi));
        });
    }

    QNetworkAccessManager manager;
    QGraphicsScene scene;
    QGraphicsView view;
    QGraphicsPixmapItem* item;
};

// One run of held keys: changes at a fixed pace, the paints of the page view.
struct HeldKeyRun
{
    double paintsPerChange = 0;
    int unpainted = 0;        // changes with no paint before the next one (or the last page's paint)
    double longestGapMs = 0;  // between paints, from the first change to the last page's paint
    double latestChangeMs = 0; // how far a change fell behind its time
    bool lastShown = false;
};

// Makes `changes` changes, change(1) at once and one more every `periodMs`
// (a precise timer, as a key's repeat), and runs until the surface paints
// while lastShown() holds, after the last change.
HeldKeyRun holdKey(QWidget* surface, int periodMs, const std::function<void(int)>& change,
                   const std::function<bool()>& lastShown)
{
    class PaintLog : public QObject
    {
    public:
        std::function<void()> onPaint;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    };

    QEventLoop loop;
    QElapsedTimer clock;
    std::vector<double> changesAt, paintsAt;
    double endAt = -1;
    PaintLog paints;
    paints.onPaint = [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        paintsAt.push_back(now);
        if (endAt < 0 && int(changesAt.size()) == heldKeyChanges && lastShown()) {
            endAt = now;
            loop.quit();
        }
    };
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(periodMs);
    const auto tick = [&] {
        changesAt.push_back(clock.nsecsElapsed() / 1e6);
        if (int(changesAt.size()) == heldKeyChanges)
            pace.stop();
        change(int(changesAt.size()));
    };
    QObject::connect(&pace, &QTimer::timeout, tick);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(30000);

    surface->installEventFilter(&paints);
    clock.start();
    pace.start();
    tick();
    loop.exec();
    surface->removeEventFilter(&paints);

    HeldKeyRun run;
    run.lastShown = endAt >= 0;
    const double end = run.lastShown ? endAt : clock.nsecsElapsed() / 1e6;
    int counted = 0;
    double previous = 0;
    size_t nextPaint = 0;
    for (size_t i = 0; i < changesAt.size(); ++i) {
        const double until = i + 1 < changesAt.size() ? changesAt.at(i + 1) : end;
        bool painted = false;
        for (; nextPaint < paintsAt.size() && paintsAt.at(nextPaint) <= until; ++nextPaint) {
            if (paintsAt.at(nextPaint) < changesAt.at(i))
                continue;
            painted = true;
            ++counted;
            run.longestGapMs = qMax(run.longestGapMs, paintsAt.at(nextPaint) - previous);
            previous = paintsAt.at(nextPaint);
        }
        run.unpainted += painted ? 0 : 1;
        run.latestChangeMs = qMax(run.latestChangeMs, changesAt.at(i) - double(i) * periodMs);
    }
    run.longestGapMs = qMax(run.longestGapMs, end - previous);
    run.paintsPerChange = double(counted) / heldKeyChanges;
    return run;
}

struct HeldKeyFigures
{
    int periodMs = 0;
    bool fromCache = false;
    std::vector<HeldKeyRun> reference, viewer;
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

double worstOf(const std::vector<HeldKeyRun>& runs)
{
    double longest = 0;
    for (const HeldKeyRun& run : runs)
        longest = qMax(longest, run.longestGapMs);
    return longest;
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

    // Held keys at the pace, over pages not fetched before and then over the
    // same pages again; the reference and the viewer in turns.
    std::vector<HeldKeyFigures> holdKeys(int periodMs)
    {
        HeldKeyFigures service, cached;
        service.periodMs = cached.periodMs = periodMs;
        cached.fromCache = true;
        for (int run = 0; run < heldKeyRuns; ++run) {
            const int start = ++page;
            page += heldKeyChanges;
            m_viewer.moveTo(start);
            for (HeldKeyFigures* figures : { &service, &cached }) {
                if (figures->fromCache) {
                    // Each page shown once: its PDF in the cache, its thumbnail in the strip.
                    for (int p = start + 1; p <= page; ++p)
                        m_viewer.moveTo(p);
                    m_viewer.moveTo(start);
                }
                for (int turn = 0; turn < 2; ++turn) {
                    const bool isReference = (turn + run) % 2 == 0;
                    spinFor(500);
                    if (isReference) {
                        const auto shown = std::make_shared<int>(0);
                        figures->reference.push_back(holdKey(
                            m_reference.view.viewport(), periodMs,
                            [&](int change) {
                                m_reference.ask(WebApiConstructor::displayPageUrl(m_document, start + change, m_dpi),
                                                m_dpi, change, shown);
                            },
                            [&] { return *shown == heldKeyChanges; }));
                        // Pages still on their way are left to end here.
                        spinFor(500);
                    } else {
                        const ViewerUnderBench::ImageWatch last(m_viewer, page);
                        figures->viewer.push_back(holdKey(
                            m_viewer.graphicsView->viewport(), periodMs, [&](int) { m_viewer.navigator->moveNext(); },
                            [&] { return last.onView(); }));
                        m_viewer.moveTo(start);
                    }
                }
            }
        }
        return { service, cached };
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
    std::printf("%-56s %8.1fms %8.1fms %7.2fx\n",
                qPrintable(QStringLiteral("page change to its frame on screen, median of %1").arg(f.runs)),
                f.referenceMs, f.viewerMs, f.viewerMs / f.referenceMs);
    std::printf("%-56s %10s %10s %7.2fx\n", "  the same, median of the ratios within each pair", "", "",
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

void printHeldKeys(const HeldKeyFigures& f)
{
    const auto median = [](const std::vector<HeldKeyRun>& runs, double HeldKeyRun::*field) {
        std::vector<double> values;
        for (const HeldKeyRun& run : runs)
            values.push_back(run.*field);
        return bench::median(values);
    };
    const auto medianCount = [](const std::vector<HeldKeyRun>& runs, int HeldKeyRun::*field) {
        std::vector<double> values;
        for (const HeldKeyRun& run : runs)
            values.push_back(run.*field);
        return bench::median(values);
    };
    const auto missing = [](const std::vector<HeldKeyRun>& runs) {
        int missed = 0;
        for (const HeldKeyRun& run : runs)
            missed += run.lastShown ? 0 : 1;
        return missed;
    };
    std::printf("\nheld key, %d changes one every %d ms, %s, median of %d%s\n", heldKeyChanges, f.periodMs,
                f.fromCache ? "from the cache (each page shown once before)" : "from the service (pages not fetched before)",
                int(f.viewer.size()),
                missing(f.reference) + missing(f.viewer) ? qPrintable(QStringLiteral("; last page never shown in %1 runs")
                                                                           .arg(missing(f.reference) + missing(f.viewer)))
                                                         : "");
    std::printf("%-56s %10s %10s %8s\n", "", "reference", "viewer", "ratio");
    std::printf("%-56s %10.2f %10.2f   (goal: a paint per change at 30/s)\n", "paints of the page view per change",
                median(f.reference, &HeldKeyRun::paintsPerChange), median(f.viewer, &HeldKeyRun::paintsPerChange));
    std::printf("%-56s %10.1f %10.1f\n", "changes without a paint before the next",
                medianCount(f.reference, &HeldKeyRun::unpainted), medianCount(f.viewer, &HeldKeyRun::unpainted));
    const double referenceGap = median(f.reference, &HeldKeyRun::longestGapMs);
    const double viewerGap = median(f.viewer, &HeldKeyRun::longestGapMs);
    std::printf("%-56s %8.1fms %8.1fms %7.2fx   (goal 1.2x at 30/s)\n", "longest gap between paints", referenceGap,
                viewerGap, viewerGap / referenceGap);
    std::printf("%-56s %8.1fms %8.1fms\n", "  worst of the runs", worstOf(f.reference), worstOf(f.viewer));
    std::printf("%-56s %8.1fms %8.1fms\n", "latest change behind its time",
                median(f.reference, &HeldKeyRun::latestChangeMs), median(f.viewer, &HeldKeyRun::latestChangeMs));
}

} // namespace

int main(int argc, char* argv[])
{
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    const int runsAt = application.arguments().indexOf(QStringLiteral("--runs"));
    if (runsAt > 0 && runsAt + 1 < application.arguments().size())
        minimumRuns = qMax(1, application.arguments().at(runsAt + 1).toInt());
    const int heldAt = application.arguments().indexOf(QStringLiteral("--held-key-runs"));
    if (heldAt > 0 && heldAt + 1 < application.arguments().size())
        heldKeyRuns = qMax(1, application.arguments().at(heldAt + 1).toInt());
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

    // The disk cache as the last state left it (full).
    for (int periodMs : { 33, 16 }) {
        for (const HeldKeyFigures& figures : bench.holdKeys(periodMs))
            printHeldKeys(figures);
    }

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
