// The document viewer paging through a long document served on loopback
// (typeset A4 text pages, fetched as one-page PDFs and rendered by the page
// rasterizer), with its thumbnail strip shown. Measured in one run:
//   - the time from a page change to the page's image on the page view,
//     against a plain fetch of the same kind of page through the same network
//     manager plus a bare poppler render at the same resolution, in turns,
//     median of the runs;
//   - the GUI thread's longest stall (gap between ticks of a 1 ms timer, and
//     the thread's own CPU time in it) while paging through 50 pages, each
//     shown before the next is asked for, with thumbnails loading meanwhile;
//   - the resident memory after 10, 50, 100 and 200 pages.
// Run it through scripts/bench.
#include "BenchService.h"
#include "BenchSupport.h"
#include "StallMeter.h"
#include "TestEnvironment.h"

#include "core/LirundaApplication.h"
#include "network/HttpsNetworkRequestManager.h"
#include "viewer/DocumentWidget.h"
#include "viewer/GraphicsViewPrivate.h"
#include "viewer/Navigator.h"
#include "viewer/ThumbnailModel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrent>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int documentPages = 400;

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

class ViewerUnderBench
{
public:
    explicit ViewerUnderBench(const QUrl& document)
        : widget(new DocumentWidget(nullptr, document, 0, 1, documentPages, false, false, true))
        , view(widget->findChild<GraphicsViewPrivate*>())
        , navigator(widget->findChild<Navigator*>())
        , thumbnails(widget->findChild<ThumbnailModel*>())
    {
        widget->resize(1000, 800);
        widget->show();
    }

    double dpi() const { return widget->findChild<QGraphicsView*>()->logicalDpiX(); }

    // The page's own image is on the view (not a stub or its thumbnail).
    bool shows(int page) const
    {
        return navigator->current() == page && view->pageItem->scale() == 1.0
            && view->pageItem->pixmap().width() > 400;
    }

    // Moves to the page and waits until its image is on the view; ms.
    double moveTo(int page)
    {
        QElapsedTimer clock;
        QEventLoop loop;
        QMetaObject::Connection shown = QObject::connect(widget.get(), &DocumentWidget::viewPage, &loop, [&] {
            if (shows(page))
                loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        clock.start();
        navigator->setCurrent(page);
        if (!shows(page))
            loop.exec();
        const double ms = clock.nsecsElapsed() / 1e6;
        QObject::disconnect(shown);
        return ms;
    }

    std::unique_ptr<DocumentWidget> widget;
    GraphicsViewPrivate* view;
    Navigator* navigator;
    ThumbnailModel* thumbnails;
};

// A plain fetch of the page's PDF and a bare render on the pool at the
// resolution given, the image made a pixmap; ms.
double fetchAndRender(const QUrl& pdf, double dpi)
{
    QElapsedTimer clock;
    QEventLoop loop;
    QPixmap shown;
    clock.start();
    QNetworkReply* reply = LirundaApplication::networkAccessManager()->get(QNetworkRequest(pdf));
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        const QByteArray bytes = reply->readAll();
        reply->deleteLater();
        auto* watcher = new QFutureWatcher<QImage>(&loop);
        QObject::connect(watcher, &QFutureWatcher<QImage>::finished, &loop, [&, watcher] {
            shown = QPixmap::fromImage(watcher->result());
            loop.quit();
        });
        watcher->setFuture(QtConcurrent::run(bench::bareRender, bytes, dpi));
    });
    loop.exec();
    return clock.nsecsElapsed() / 1e6;
}

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    const BenchService service;
    if (!service.isRunning()) {
        std::printf("the loopback service did not start\n");
        return 1;
    }
    const QUrl document = service.documentUrl(bench::Kind::Text);
    testsupport::writeServiceConfiguration(document.resolved(QUrl(QStringLiteral("/"))));
    application.createNetworkAccessManager();

    ViewerUnderBench viewer(document);
    if (viewer.moveTo(1) > 29000) {
        std::printf("the first page did not arrive\n");
        return 1;
    }
    spinFor(1000);
    const double dpi = viewer.dpi();
    std::printf("Document viewer paging through a %d-page document of typeset A4 text pages on loopback,\n"
                "1000 x 800 window, thumbnail strip shown, zoom 100 %% at %.0f dpi\n\n",
                documentPages, dpi);

    // Page change to image on the view, against fetch + bare render of
    // another page of the same kind (a page neither has asked for yet).
    int page = 1;
    int referencePage = documentPages;
    int runs = 0;
    const std::vector<double> medians = bench::mediansInTurns(
        {[&] { return fetchAndRender(service.pdfUrl(bench::Kind::Text, referencePage--), dpi); },
         [&] { return viewer.moveTo(++page); }},
        9, 8000, &runs);
    std::printf("%-62s %10s %10s %8s\n", "page change to its image on the view, median of runs", "reference", "viewer",
                "ratio");
    std::printf("%-62s %8.1fms %8.1fms %7.2fx   (%d runs; goal 1.3x)\n", "fetch + bare render vs. viewer", medians.at(0),
                medians.at(1), medians.at(1) / medians.at(0), runs);

    // The GUI thread while paging through 50 pages, thumbnails loading.
    const qint64 before = residentKb();
    std::vector<double> stalls;
    std::vector<double> busy;
    for (int round = 0; round < 5; ++round) {
        StallMeter meter;
        meter.start();
        for (int step = 0; step < 10; ++step)
            viewer.moveTo(++page);
        const StallMeter::Result result = meter.stop();
        stalls.push_back(result.stallMs);
        busy.push_back(result.busyMs);
    }
    std::printf("\n%-62s %10s %10s\n", "paging through 50 pages (5 x 10), GUI thread", "median", "worst");
    std::printf("%-62s %8.1fms %8.1fms   (goal < 16 ms)\n", "longest stall per 10 pages", bench::median(stalls),
                *std::max_element(stalls.begin(), stalls.end()));
    std::printf("%-62s %8.1fms %8.1fms\n", "its own work in that stretch", bench::median(busy),
                *std::max_element(busy.begin(), busy.end()));

    // Resident memory over 200 pages from here.
    std::printf("\n%-50s %10s %16s %14s\n", "resident memory after paging (pages from here)", "RSS", "thumbnails held",
                "RSS less them");
    const int start = page;
    for (int target : {10, 50, 100, 200}) {
        while (page - start < target)
            viewer.moveTo(++page);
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
    std::printf("%-50s %8.1fMB\n", "before paging through the 50 pages above", before / 1024.0);
    return 0;
}
