// Pages from the loopback service through the network manager to the
// consumer on the GUI thread, as the viewer and the page widget take them.
#include "BenchService.h"
#include "BenchSupport.h"
#include "BenchTables.h"
#include "StallMeter.h"

#include "core/ImageRelease.h"
#include "core/LirundaApplication.h"
#include "core/MemoryManager.h"
#include "network/HttpsNetworkRequestManager.h"
#include "service/LiruPageReplyParent.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QNetworkReply>
#include <QPixmap>
#include <QtConcurrent>

#include <cstdio>

namespace bench {

namespace {

enum class Consumer {
    BareImage,     // reference: a plain fetch of the PDF, a bare render on the pool, the image back
    PageImage,     // a page reply, its image taken (pageImage)
    ReadAll,       // a page reply, its body read (readAll)
    ReadAllDecode, // a page reply, its body read and decoded on the GUI thread
};

const char* consumerName(Consumer consumer)
{
    switch (consumer) {
    case Consumer::BareImage:
        return "plain fetch + bare render, image back (reference)";
    case Consumer::PageImage:
        return "page reply, image taken (pageImage)";
    case Consumer::ReadAll:
        return "page reply, body read (readAll)";
    case Consumer::ReadAllDecode:
        return "page reply, body read and decoded on the GUI thread";
    }
    return "?";
}

int nextPage = 1;

// The viewer's part once an image is there: room asked of the memory
// manager, then shown as a pixmap (which shares the image's pixels) in place
// of the page shown before, whose pixels are let go off the GUI thread.
struct Display
{
    QImage page;
    QPixmap shown;
    qint64 bodyBytes = 0;

    void show(QImage image)
    {
        MemoryManager::instance()->tryFree(100000000);
        shown = QPixmap::fromImage(image);
        ImageRelease::offGuiThread(std::move(page));
        page = std::move(image);
    }

    ~Display()
    {
        shown = QPixmap();
        ImageRelease::offGuiThread(std::move(page));
    }
};

// Asks for a page and calls `arrived` on the GUI thread once the consumer
// has taken it.
void requestPage(const BenchService& service, Kind kind, double dpi, Consumer consumer, Display& display,
                 QObject* context, const std::function<void()>& arrived)
{
    const int page = nextPage++;
    if (consumer == Consumer::BareImage) {
        QNetworkReply* reply = LirundaApplication::networkAccessManager()->get(QNetworkRequest(service.pdfUrl(kind, page)));
        QObject::connect(reply, &QNetworkReply::finished, context, [=, &display] {
            const QByteArray pdf = reply->readAll();
            reply->deleteLater();
            auto* watcher = new QFutureWatcher<QImage>(context);
            QObject::connect(watcher, &QFutureWatcherBase::finished, context, [=, &display] {
                display.show(watcher->result());
                watcher->deleteLater();
                arrived();
            });
            watcher->setFuture(QtConcurrent::run(bareRender, pdf, dpi));
        });
        return;
    }

    WebApiProtocolReply* call = WebApiConstructor::displayPageReply(service.documentUrl(kind), page, dpi);
    QObject::connect(call->signalEmmiter(), &WebApiProtocolReply::finished, context, [=, &display] {
        QNetworkReply* reply = call->originalReply();
        if (consumer == Consumer::PageImage) {
            if (auto* pageReply = qobject_cast<LiruPageReplyParent*>(reply))
                display.show(pageReply->pageImage());
        } else {
            const QByteArray body = reply ? reply->readAll() : QByteArray();
            display.bodyBytes += body.size();
            if (consumer == Consumer::ReadAllDecode)
                display.show(QImage::fromData(body));
        }
        call->deleteLater();
        arrived();
    });
}

// The longest stall while eight pages at 300 dpi, of all three kinds, are
// asked for at once and consumed as they arrive.
StallMeter::Result stallRun(const BenchService& service, Consumer consumer)
{
    const int pages = 8;
    StallMeter meter;
    Display display;
    QEventLoop loop;
    QObject context;
    int done = 0;
    meter.start();
    for (int i = 0; i < pages; ++i) {
        requestPage(service, allKinds().at(i % 3), 300, consumer, display, &context, [&] {
            if (++done == pages)
                loop.quit();
        });
    }
    loop.exec();
    return meter.stop();
}

double latencyMs(const BenchService& service, Kind kind, double dpi, Consumer consumer)
{
    Display display;
    QEventLoop loop;
    QObject context;
    QElapsedTimer clock;
    clock.start();
    requestPage(service, kind, dpi, consumer, display, &context, [&] { loop.quit(); });
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

void stallTable(const BenchService& service)
{
    std::printf("\nThe GUI thread's longest stall while 8 page requests at 300 dpi (text, vector, mixed) are answered\n"
                "through the network manager from the loopback service and consumed as they arrive (each shown as\n"
                "a pixmap in place of the previous one, which is let go off the GUI thread). Stall: wall time\n"
                "between two turns of the event loop; busy: the GUI thread's own processor time in its longest\n"
                "stretch (a stall less the time it waited for a processor). Median and worst of 5 runs in turns, ms\n");
    const QList<Consumer> consumers = {Consumer::BareImage, Consumer::PageImage, Consumer::ReadAll, Consumer::ReadAllDecode};
    std::vector<std::vector<double>> stalls(size_t(consumers.size()));
    std::vector<std::vector<double>> busy(size_t(consumers.size()));
    std::vector<std::function<double()>> ways;
    for (int i = 0; i < consumers.size(); ++i) {
        ways.push_back([&, i] {
            const StallMeter::Result result = stallRun(service, consumers.at(i));
            stalls[size_t(i)].push_back(result.stallMs);
            busy[size_t(i)].push_back(result.busyMs);
            return result.stallMs;
        });
    }
    mediansInTurns(ways, 5, 0);
    std::printf("%-55s %8s %8s %8s %8s\n", "consumer", "stall", "worst", "busy", "worst");
    for (int i = 0; i < consumers.size(); ++i) {
        // Without the warm-up run (first connections, first fonts).
        const std::vector<double> stall(stalls[size_t(i)].begin() + 1, stalls[size_t(i)].end());
        const std::vector<double> work(busy[size_t(i)].begin() + 1, busy[size_t(i)].end());
        std::printf("%-55s %8.1f %8.1f %8.1f %8.1f%s\n", consumerName(consumers.at(i)), median(stall),
                    *std::max_element(stall.begin(), stall.end()), median(work), *std::max_element(work.begin(), work.end()),
                    consumers.at(i) == Consumer::PageImage ? "   goal < 16" : "");
    }
}

void endToEndTable(const BenchService& service)
{
    std::printf("\nOne page from the loopback service to the consumer (fetch, render on the pool, consumer takes\n"
                "it), against a plain fetch of the same PDF plus a bare render; median ms, in turns\n");
    std::printf("%-7s %5s %12s %12s %8s %12s %8s\n", "page", "dpi", "reference", "pageImage", "ratio", "readAll", "ratio");
    for (Kind kind : allKinds()) {
        for (double dpi : {150.0, 300.0}) {
            const std::vector<double> medians = mediansInTurns(
                {[&] { return latencyMs(service, kind, dpi, Consumer::BareImage); },
                 [&] { return latencyMs(service, kind, dpi, Consumer::PageImage); },
                 [&] { return latencyMs(service, kind, dpi, Consumer::ReadAll); }},
                7, 6000);
            std::printf("%-7s %5.0f %12.1f %12.1f %7.2fx %12.1f %7.2fx\n", kindName(kind), dpi, medians.at(0),
                        medians.at(1), medians.at(1) / medians.at(0), medians.at(2), medians.at(2) / medians.at(0));
        }
    }
}

} // namespace bench
