// The page path on the pool: one page, many pages, the BMP body and the
// memory a page takes.
#include "BenchSupport.h"
#include "BenchTables.h"
#include "ResidentMemory.h"

#include "service/BmpEncoder.h"
#include "service/PageRasterizer.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <cstdio>

namespace bench {

namespace {

// Keeps the compiler from dropping work whose result nobody reads.
volatile qint64 sink = 0;

// What the pool and the GUI thread do for one page on our path: render,
// deliver (the body's header is made), and the consumer takes the image.
void ourPage(const QByteArray& pdf, double dpi)
{
    const PageRasterizer::Result result = PageRasterizer::generateImage(pdf, dpi, false);
    const BmpEncoder body(result.image);
    sink = sink + body.size() + body.image().width();
}

// Milliseconds until `pages` renders, all started at once on the global
// pool, have reached the GUI thread and been let go there; `start` starts
// one, with what its owner must call once it has arrived.
double batchMs(int pages, const std::function<void(QObject* owner, const std::function<void()>& arrived)>& start)
{
    QEventLoop loop;
    QObject owner;
    int done = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < pages; ++i) {
        start(&owner, [&] {
            if (++done == pages)
                loop.quit();
        });
    }
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

double bareBatchMs(const QByteArray& pdf, double dpi, int pages)
{
    return batchMs(pages, [&](QObject* owner, const std::function<void()>& arrived) {
        auto* watcher = new QFutureWatcher<QImage>(owner);
        QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, arrived] {
            sink = sink + watcher->result().width();
            watcher->deleteLater();
            arrived();
        });
        watcher->setFuture(QtConcurrent::run(bareRender, pdf, dpi));
    });
}

double ourBatchMs(const QByteArray& pdf, double dpi, int pages)
{
    return batchMs(pages, [&](QObject* owner, const std::function<void()>& arrived) {
        auto* rasterizer = new PageRasterizer(pdf, dpi, false, owner);
        QObject::connect(rasterizer, &PageRasterizer::pageReady, owner, [rasterizer, arrived](const QImage& image) {
            sink = sink + image.width();
            rasterizer->deleteLater();
            arrived();
        });
    });
}

} // namespace

void pagePathTable()
{
    std::printf("\nPage path, one page on one thread: PDF bytes to the delivered image and its BMP body (colour),\n"
                "against poppler's bare render of the same bytes (same smoothing); median ms, in turns\n");
    std::printf("%-7s %5s %12s %12s %8s %5s   %s\n", "page", "dpi", "bare render", "our path", "ratio", "runs", "goal");
    for (Kind kind : allKinds()) {
        const QByteArray pdf = kindPdf(kind);
        for (double dpi : {150.0, 300.0}) {
            const Paired times = pairedCallMedians([&] { sink = sink + bareRender(pdf, dpi).width(); },
                                                   [&] { ourPage(pdf, dpi); }, 7, 6000);
            std::printf("%-7s %5.0f %12.1f %12.1f %7.2fx %5d   <= %.2fx\n", kindName(kind), dpi, times.reference,
                        times.ours, times.ratio(), times.runs, dpi < 200 ? 1.15 : 1.25);
        }
    }
}

void encoderTable()
{
    std::printf("\nBMP body written from poppler's own output (Format_RGB32), median ms, in turns\n");
    std::printf("%-7s %5s %18s %18s %8s\n", "page", "dpi", "QImage::save BMP", "BmpEncoder", "ratio");
    for (double dpi : {150.0, 300.0}) {
        const QImage rendered = bareRender(kindPdf(Kind::Text), dpi);
        const Paired times = pairedCallMedians(
            [&] {
                QByteArray file;
                QBuffer buffer(&file);
                buffer.open(QIODevice::WriteOnly);
                rendered.save(&buffer, "BMP");
                sink = sink + file.size();
            },
            [&] { sink = sink + BmpEncoder::encode(rendered).size(); });
        std::printf("%-7s %5.0f %18.2f %18.2f %7.2fx\n", "text", dpi, times.reference, times.ours, times.ratio());
    }
}

void throughputTable()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int poolSize = pool->maxThreadCount();
    std::printf("\nThroughput at 150 dpi: pages started at once on the global pool, each result let go on the GUI\n"
                "thread as it arrives; pages per second, median of batches in turns (%d cores)\n",
                QThread::idealThreadCount());
    std::printf("%-7s %7s %6s %14s %14s %8s   %s\n", "page", "threads", "pages", "bare poppler", "rasterizers", "ratio",
                "goal");
    for (Kind kind : allKinds()) {
        const QByteArray pdf = kindPdf(kind);
        for (int threads : {1, 2, 4, 8}) {
            pool->setMaxThreadCount(threads);
            const int pages = qMax(8, 3 * threads);
            const Paired times = pairedMedians([&] { return bareBatchMs(pdf, 150, pages); },
                                               [&] { return ourBatchMs(pdf, 150, pages); }, 5, 5000);
            const double bare = pages * 1000.0 / times.reference;
            const double ours = pages * 1000.0 / times.ours;
            std::printf("%-7s %7d %6d %14.1f %14.1f %7.2fx   >= 0.80x\n", kindName(kind), threads, pages, bare, ours,
                        ours / bare);
        }
    }
    pool->setMaxThreadCount(poolSize);
}

QString peakMemoryChildFlag()
{
    return QStringLiteral("--peak-memory");
}

int peakMemoryChild(const QStringList& arguments)
{
    // arguments: bare|ours, PDF file, dpi
    if (arguments.size() != 3)
        return 2;
    QFile file(arguments.at(1));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray pdf = file.readAll();
    const double dpi = arguments.at(2).toDouble();
    const bool ours = arguments.at(0) == QLatin1String("ours");

    // Both sides warm up alike (fonts, the kit, the memory manager), then
    // the peak is counted from here.
    sink = sink + bareRender(pdf, 20).width();
    ourPage(pdf, 20);
    if (!bench::resetResidentPeak())
        return 3;
    const qint64 before = bench::statusKilobytes("VmRSS:");

    qint64 peak = -1;
    if (ours) {
        const PageRasterizer::Result result = PageRasterizer::generateImage(pdf, dpi, false);
        const BmpEncoder body(result.image);
        const QImage taken = body.image(); // what a consumer holds
        peak = bench::statusKilobytes("VmHWM:");
        sink = sink + taken.width();
    } else {
        const QImage image = bareRender(pdf, dpi);
        peak = bench::statusKilobytes("VmHWM:");
        sink = sink + image.width();
    }
    std::printf("%lld\n", (peak - before) * 1024);
    return 0;
}

void memoryTable(const QString& program)
{
    const double dpi = 600;
    QTemporaryDir folder;
    std::printf("\nPeak memory of one page at %.0f dpi in a fresh process (growth of the peak resident set\n"
                "over the warmed-up process), against the bare render; median of 5 processes each, in turns\n",
                dpi);
    std::printf("%-7s %14s %14s %8s   %s\n", "page", "bare MB", "our path MB", "ratio", "goal");
    for (Kind kind : allKinds()) {
        const QString path = folder.filePath(QString::fromLatin1(kindName(kind)) + QStringLiteral(".pdf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(kindPdf(kind)) < 0)
            return;
        file.close();
        const auto child = [&](const char* side) {
            QProcess process;
            process.start(program, {peakMemoryChildFlag(), QLatin1String(side), path, QString::number(dpi)});
            if (!process.waitForFinished(120000) || process.exitCode() != 0)
                return -1.0;
            return process.readAllStandardOutput().trimmed().toDouble() / 1e6;
        };
        const Paired peaks =
            pairedMedians([&] { return child("bare"); }, [&] { return child("ours"); }, 5, 0);
        std::printf("%-7s %14.1f %14.1f %7.2fx   <= 1.10x\n", kindName(kind), peaks.reference, peaks.ours,
                    peaks.ratio());
    }
}

} // namespace bench
