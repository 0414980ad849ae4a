// The thumbnail strip of a 2,000-page document: a list view set up as the
// viewer's strip over the thumbnail model, fed by the fake service on
// loopback with real page replies (one-page PDFs rendered at 28.8 dpi),
// through the program's network manager and its response cache. Measured in
// one run, medians of several runs:
//   - the GUI thread's longest stall (the longest gap between ticks of a
//     1 ms timer, and the thread's own CPU time in it) while the model is
//     made and the strip scrolled from top to bottom, with the disk cache
//     empty and with it full (at its size limit with page responses, so that
//     every insertion makes room), in turns with the same strip over a model
//     of ready-made pictures;
//   - which thumbnails are requested: only rows the strip showed when it
//     asked;
//   - the model's memory per row without thumbnails and per thumbnail held.
// Run it through scripts/bench.
#include "DiskCacheState.h"
#include "FakeService.h"
#include "PdfFixtures.h"
#include "TestEnvironment.h"

#include "core/LirundaApplication.h"
#include "viewer/ThumbnailDelegate.h"
#include "viewer/ThumbnailModel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QListView>
#include <QScrollBar>
#include <QSet>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const int pagesCount = 2000;
int runs = 5;
QListView::LayoutMode layoutMode = QListView::SinglePass;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

qint64 heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// Runs the event loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(5);
    if (!done())
        loop.exec();
    return done();
}

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The longest gap between ticks of a 1 ms timer while it runs, in wall time
// and in the GUI thread's own CPU time. On a loaded machine the wall gap
// also holds the time the thread waited for a core; the CPU time is the work
// the thread did in one go.
class StallMonitor : public QObject
{
public:
    StallMonitor()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &StallMonitor::tick);
    }
    void start()
    {
        longestWallMs = longestBusyMs = phaseWallMs = 0;
        lateTicks = 0;
        m_clock.start();
        m_cpu = threadCpuNs();
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    // Ends one phase of the run: phaseWallMs starts again from here.
    void newPhase()
    {
        tick();
        phaseWallMs = 0;
    }

    double longestWallMs = 0;
    double longestBusyMs = 0;
    // The longest gap since the phase began.
    double phaseWallMs = 0;
    // Gaps of more than a frame (16 ms).
    int lateTicks = 0;

private:
    void tick()
    {
        const qint64 cpu = threadCpuNs();
        const double gap = m_clock.nsecsElapsed() / 1e6;
        lateTicks += gap > 16 ? 1 : 0;
        longestWallMs = qMax(longestWallMs, gap);
        phaseWallMs = qMax(phaseWallMs, gap);
        longestBusyMs = qMax(longestBusyMs, (cpu - m_cpu) / 1e6);
        m_clock.restart();
        m_cpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_cpu = 0;
};

// The thumbnail model, with the longest of its data() calls timed (the
// strip calls it for every row it lays out or paints, the driver for the
// requests).
class TimedThumbnailModel : public ThumbnailModel
{
public:
    using ThumbnailModel::ThumbnailModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        QElapsedTimer clock;
        clock.start();
        const QVariant result = ThumbnailModel::data(index, role);
        longestCallMs = qMax(longestCallMs, clock.nsecsElapsed() / 1e6);
        return result;
    }

    mutable double longestCallMs = 0;
};

// The list view as the viewer's form sets up its thumbnail strip.
void setUpStrip(QListView& strip)
{
    strip.setStyleSheet(QStringLiteral("QListView { \nbackground-color: gray;\n}"));
    strip.setEditTriggers(QAbstractItemView::NoEditTriggers);
    strip.setSelectionMode(QAbstractItemView::ExtendedSelection);
    strip.setIconSize(QSize(80, 100));
    strip.setTextElideMode(Qt::ElideMiddle);
    strip.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    strip.setMovement(QListView::Static);
    strip.setFlow(QListView::LeftToRight);
    strip.setWrapping(true);
    strip.setResizeMode(QListView::Adjust);
    strip.setLayoutMode(layoutMode);
    strip.setViewMode(QListView::IconMode);
    strip.setBatchSize(20);
    strip.setItemDelegate(new ThumbnailDelegate(&strip));
}

// The strip at the side of a window of a desktop's size, as in the viewer.
class StripWindow : public QWidget
{
public:
    StripWindow()
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        strip = new QListView;
        strip->setFixedWidth(220);
        setUpStrip(*strip);
        layout->addWidget(strip);
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        layout->addWidget(page, 1);
        resize(1600, 1000);
    }

    QListView* strip;
};

// What the viewer does with the strip: 500 ms after scrolling, a layout
// change or a finished request stops, rows that left the screen are
// cancelled and rows on screen asked for.
class StripDriver : public QObject
{
public:
    StripDriver(QListView* strip, QAbstractItemModel* model)
        : m_strip(strip)
        , m_model(model)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(500);
        connect(&m_timer, &QTimer::timeout, this, &StripDriver::query);
        connect(strip->verticalScrollBar(), &QScrollBar::valueChanged, &m_timer, qOverload<>(&QTimer::start));
        connect(model, &QAbstractItemModel::layoutChanged, &m_timer, qOverload<>(&QTimer::start));
        connect(model, &QAbstractItemModel::modelReset, &m_timer, qOverload<>(&QTimer::start));
        if (auto* thumbnails = qobject_cast<ThumbnailModel*>(model))
            connect(thumbnails, &ThumbnailModel::canRequestMore, &m_timer, qOverload<>(&QTimer::start));
        m_timer.start();
    }

    // Every row that was on screen when the driver asked.
    QSet<int> everAsked;

private:
    QList<int> visibleRows() const
    {
        QList<int> rows;
        const QRect viewport = m_strip->viewport()->rect();
        QModelIndex first;
        for (int y = 0; y < viewport.height() && !first.isValid(); y += 10) {
            for (int x = 0; x < viewport.width() && !first.isValid(); x += 10)
                first = m_strip->indexAt(QPoint(x, y));
        }
        for (QModelIndex index = first; index.isValid(); index = index.sibling(index.row() + 1, 0)) {
            if (!m_strip->visualRect(index).intersects(viewport))
                break;
            rows << index.row();
        }
        return rows;
    }

    void query()
    {
        const QList<int> rows = visibleRows();
        const QSet<int> now(rows.begin(), rows.end());
        for (int row : qAsConst(m_visible)) {
            if (!now.contains(row))
                m_model->data(m_model->index(row, 0), ThumbnailModel::CancelRequestRole);
        }
        for (int row : rows) {
            m_model->data(m_model->index(row, 0), ThumbnailModel::PrepareRequestRole);
            everAsked.insert(row);
        }
        m_visible = now;
    }

    QListView* m_strip;
    QAbstractItemModel* m_model;
    QTimer m_timer;
    QSet<int> m_visible;
};

struct StripRun
{
    double longestWallMs = 0;
    double longestBusyMs = 0;
    int lateTicks = 0;
    // The same, apart: while the strip is made (model, window shown, page
    // sizes in) and while it is scrolled.
    double makingWallMs = 0;
    double scrollWallMs = 0;
    double longestDataMs = 0;
    int thumbnailsRequested = 0;
    int requestedNotShown = 0;
    int rowsAsked = 0;
    int cached = 0;
};

QByteArray pageSizesAnswer()
{
    QByteArray json = "[";
    for (int page = 1; page <= pagesCount; ++page) {
        if (page > 1)
            json += ',';
        // Mostly A4, a few landscape pages.
        json += page % 50 == 0 ? QByteArray("{Page:") + QByteArray::number(page) + ",Size:{Width:842,Height:595}}"
                               : QByteArray("{Page:") + QByteArray::number(page) + ",Size:{Width:595,Height:842}}";
    }
    return json + ']';
}

using bench::CacheState;

class Bench
{
public:
    // Empty: nothing cached. Full: the disk cache at its size limit with
    // page responses of another document as the service sends them (PDFs of
    // thumbnail and page sizes), so that the strip's first response already
    // makes room. The cache's own work is done before the run starts.
    void prepareCache(CacheState state)
    {
        bench::prepareDiskCache(state, m_service.baseUrl(), m_pdf, ++m_fills);
    }

    Bench()
    {
        m_service.setLowDelay(true);
        m_service.start();
        testsupport::writeServiceConfiguration(m_service.baseUrl());
        LirundaApplication::instance()->createNetworkAccessManager();
        m_pdf = testsupport::onePagePdf();
        m_sizes = pageSizesAnswer();
        m_service.route(QStringLiteral("/doc/*/page/sizes"), FakeResponse::json(m_sizes));
        m_service.route(QStringLiteral("/doc/*/page/*/display"), FakeResponse::ok(m_pdf, "application/pdf"));
    }

    // Model made, strip shown, page sizes in, then a scroll from top to
    // bottom: 300 px every 16 ms, resting 700 ms at every eighth of the way
    // (long enough for the strip to ask), and resting at the bottom until the
    // rows there have their thumbnails.
    StripRun thumbnailStrip()
    {
        const QUrl document = m_service.url(QStringLiteral("/doc/%1").arg(++m_documents));
        const QString prefix = QStringLiteral("/doc/%1/page/").arg(m_documents);
        m_service.clearRequests();

        StripRun run;
        StallMonitor monitor;
        monitor.start();
        StripWindow window;
        QListView& strip = *window.strip;
        auto model = std::make_unique<TimedThumbnailModel>(document, pagesCount, nullptr);
        strip.setModel(model.get());
        StripDriver driver(&strip, model.get());
        window.show();
        bool sized = false;
        QObject::connect(model.get(), &ThumbnailModel::imageRectsAssigned, [&sized] { sized = true; });
        spinUntil([&sized] { return sized; }, 20000);
        // The rows' new sizes are laid out and painted on the next turns.
        spinFor(100);
        run.makingWallMs = monitor.phaseWallMs;
        monitor.newPhase();
        scrollToBottom(strip);
        spinUntil([&] { return allShownRowsCached(strip, *model); }, 30000);
        monitor.stop();
        run.scrollWallMs = monitor.phaseWallMs;
        run.longestWallMs = monitor.longestWallMs;
        run.longestBusyMs = monitor.longestBusyMs;
        run.lateTicks = monitor.lateTicks;
        run.longestDataMs = model->longestCallMs;

        const QList<FakeRequest> requests = m_service.requests();
        QSet<int> requested;
        for (const FakeRequest& request : requests) {
            if (request.path.startsWith(prefix) && request.path.endsWith(QStringLiteral("/display")))
                requested.insert(request.path.section(QLatin1Char('/'), -2, -2).toInt() - 1);
        }
        run.thumbnailsRequested = requested.size();
        run.rowsAsked = driver.everAsked.size();
        for (int row : qAsConst(requested))
            run.requestedNotShown += driver.everAsked.contains(row) ? 0 : 1;
        for (int page = 1; page <= pagesCount; ++page)
            run.cached += model->isPageInCache(page) ? 1 : 0;
        return run;
    }

    // The same strip and scroll over a model of ready-made pictures.
    StripRun referenceStrip()
    {
        StallMonitor monitor;
        monitor.start();
        StripWindow window;
        QListView& strip = *window.strip;
        QStandardItemModel model;
        QPixmap picture(79, 115);
        picture.fill(Qt::white);
        for (int page = 1; page <= pagesCount; ++page)
            model.appendRow(new QStandardItem(QIcon(picture), QString::number(page)));
        strip.setModel(&model);
        window.show();
        spinFor(100);
        StripRun run;
        run.makingWallMs = monitor.phaseWallMs;
        monitor.newPhase();
        scrollToBottom(strip);
        monitor.stop();
        run.scrollWallMs = monitor.phaseWallMs;
        run.longestWallMs = monitor.longestWallMs;
        run.longestBusyMs = monitor.longestBusyMs;
        run.lateTicks = monitor.lateTicks;
        return run;
    }

    // The model's own memory: per row once the sizes are in, per thumbnail
    // once received.
    void memory(double* perRow, double* perThumbnail, int* thumbnails)
    {
        const QUrl document = m_service.url(QStringLiteral("/doc/%1").arg(++m_documents));
        const qint64 start = heapBytes();
        auto model = std::make_unique<ThumbnailModel>(document, pagesCount, nullptr);
        bool sized = false;
        QObject::connect(model.get(), &ThumbnailModel::imageRectsAssigned, [&sized] { sized = true; });
        spinUntil([&sized] { return sized; }, 20000);
        // The reply's buffers go with the next turns of the event loop.
        spinFor(200);
        const qint64 sizedBytes = heapBytes();
        *perRow = double(sizedBytes - start) / pagesCount;

        const int wanted = 48;
        for (int page = 1; page <= wanted; ++page)
            model->data(model->index(page - 1), ThumbnailModel::ForceRequestRole);
        spinUntil([&] {
            for (int page = 1; page <= wanted; ++page) {
                if (!model->isPageInCache(page))
                    return false;
            }
            return true;
        }, 60000);
        spinFor(200);
        *thumbnails = wanted;
        *perThumbnail = double(heapBytes() - sizedBytes) / wanted;
    }

private:
    static bool allShownRowsCached(QListView& strip, ThumbnailModel& model)
    {
        const QRect viewport = strip.viewport()->rect();
        for (int row = pagesCount - 1; row >= 0; --row) {
            const QModelIndex index = model.index(row);
            if (!strip.visualRect(index).intersects(viewport))
                return row < pagesCount - 1;
            if (!model.isPageInCache(row + 1))
                return false;
        }
        return true;
    }

    static void scrollToBottom(QListView& strip)
    {
        QScrollBar* bar = strip.verticalScrollBar();
        const int rests = 8;
        int nextRest = 1;
        QEventLoop loop;
        QTimer step;
        QObject::connect(&step, &QTimer::timeout, &loop, [&] {
            if (bar->value() >= bar->maximum()) {
                loop.quit();
                return;
            }
            bar->setValue(bar->value() + 300);
            if (bar->value() >= bar->maximum() * nextRest / rests) {
                ++nextRest;
                step.stop();
                QTimer::singleShot(700, &step, qOverload<>(&QTimer::start));
            }
        });
        step.start(16);
        loop.exec();
    }

    FakeService m_service;
    QByteArray m_pdf;
    QByteArray m_sizes;
    int m_documents = 0;
    quint32 m_fills = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    if (application.arguments().contains(QStringLiteral("--batched")))
        layoutMode = QListView::Batched;
    if (application.arguments().contains(QStringLiteral("--once")))
        runs = 1;
    const int runsAt = application.arguments().indexOf(QStringLiteral("--runs"));
    if (runsAt > 0 && runsAt + 1 < application.arguments().size())
        runs = qMax(1, application.arguments().at(runsAt + 1).toInt());
    std::printf("Lirunda thumbnail strip benchmark: %d pages, %d runs, %d cores, platform %s\n", pagesCount, runs,
                QThread::idealThreadCount(), qPrintable(QGuiApplication::platformName()));

    Bench bench;
    struct Series
    {
        const char* name;
        std::vector<double> wall, busy, late, calls, making, scroll;
        std::vector<StripRun> runs;
        std::vector<qint64> cacheBefore, cacheAfter;
        void add(const StripRun& run)
        {
            wall.push_back(run.longestWallMs);
            busy.push_back(run.longestBusyMs);
            late.push_back(run.lateTicks);
            calls.push_back(run.longestDataMs);
            making.push_back(run.makingWallMs);
            scroll.push_back(run.scrollWallMs);
            runs.push_back(run);
        }
    };
    Series reference{ "reference: ready-made pictures, same strip", {}, {}, {}, {}, {}, {}, {}, {}, {} };
    Series empty{ "thumbnail model, disk cache empty", {}, {}, {}, {}, {}, {}, {}, {}, {} };
    Series full{ "thumbnail model, disk cache full", {}, {}, {}, {}, {}, {}, {}, {}, {} };
    for (int i = 0; i < runs; ++i) {
        // In turns, the order shifted every run.
        for (int turn = 0; turn < 3; ++turn) {
            switch ((turn + i) % 3) {
            case 0:
                reference.add(bench.referenceStrip());
                break;
            case 1:
            case 2: {
                const bool isFull = (turn + i) % 3 == 2;
                Series& series = isFull ? full : empty;
                bench.prepareCache(isFull ? CacheState::Full : CacheState::Empty);
                series.cacheBefore.push_back(bench::diskCacheSize());
                series.add(bench.thumbnailStrip());
                series.cacheAfter.push_back(bench::diskCacheSize());
                break;
            }
            }
        }
    }
    std::printf("\nGUI thread while the model is made and the strip scrolled top to bottom (medians)\n");
    std::printf("%-44s %10s %10s %10s %9s %9s\n", "", "gap ms", "busy ms", "gaps>16ms", "gap x", "busy x");
    for (const Series* series : { &empty, &full, &reference }) {
        std::printf("%-44s %10.1f %10.1f %10.0f %8.2fx %8.2fx\n", series->name, median(series->wall),
                    median(series->busy), median(series->late), median(series->wall) / median(reference.wall),
                    median(series->busy) / median(reference.busy));
    }
    std::printf("\nLongest gap apart (medians): while the strip is made (model, window shown, page sizes in) and\n"
                "while it is scrolled\n");
    std::printf("%-44s %10s %10s %9s %9s\n", "", "making ms", "scroll ms", "making x", "scroll x");
    for (const Series* series : { &empty, &full, &reference }) {
        std::printf("%-44s %10.1f %10.1f %8.2fx %8.2fx\n", series->name, median(series->making),
                    median(series->scroll), median(series->making) / median(reference.making),
                    median(series->scroll) / median(reference.scroll));
    }
    // The spread the medians come from: the full cache's figure holds when
    // it lies within the empty cache's runs.
    for (const Series* series : { &empty, &full, &reference }) {
        std::printf("%-44s", series->name);
        for (double gap : series->scroll)
            std::printf(" %6.1f", gap);
        std::printf("   scroll ms, each run\n");
    }
    std::printf("%-44s %10.2f / %.2f\n", "longest data() call of the model, ms (empty / full)", median(empty.calls),
                median(full.calls));
    std::printf("%-44s %7.1f / %.1f MB of %.1f MB\n", "disk cache before / after a full run (median)",
                median(std::vector<double>(full.cacheBefore.begin(), full.cacheBefore.end())) / 1048576.0,
                median(std::vector<double>(full.cacheAfter.begin(), full.cacheAfter.end())) / 1048576.0,
                bench::diskCacheMaximum() / 1048576.0);

    std::printf("\nThumbnail requests per run (of %d rows)\n", pagesCount);
    std::printf("%6s %6s %12s %12s %16s %10s\n", "run", "cache", "rows asked", "requested", "requested unseen",
                "received");
    for (int i = 0; i < runs; ++i) {
        for (const Series* series : { &empty, &full }) {
            const StripRun& run = series->runs[size_t(i)];
            std::printf("%6d %6s %12d %12d %16d %10d\n", i + 1, series == &empty ? "empty" : "full", run.rowsAsked,
                        run.thumbnailsRequested, run.requestedNotShown, run.cached);
        }
    }

    std::vector<double> rows, thumbnails;
    int held = 0;
    for (int i = 0; i < runs; ++i) {
        double perRow = 0, perThumbnail = 0;
        bench.memory(&perRow, &perThumbnail, &held);
        rows.push_back(perRow);
        thumbnails.push_back(perThumbnail);
    }
    std::printf("\nModel memory (median bytes, heap in use)\n");
    std::printf("%-44s %10.0f\n", "per row, page sizes in, no thumbnail", median(rows));
    std::printf("%-44s %10.0f   (%d held)\n", "per thumbnail received", median(thumbnails), held);
    return 0;
}
