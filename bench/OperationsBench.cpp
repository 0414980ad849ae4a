// Timing of the long-running operations on loopback, each against a
// reference measured in the same run: copying 100 realistic pages through
// the copy job (disk cache empty, and holding the pages) against fetching
// them with one keep-alive client and joining them with the qpdf command; a
// 256 MiB download from a server in another process, with its size sent and
// without, against curl, with the longest stall of the event loop and the
// growth of the resident memory of a fresh client; printing 20 pages at 300
// dpi on a print queue of a scheduler of its own (pages a second and the
// longest stall of the event loop) against the back end as it was and a
// plain QPrinter on a worker thread, and the time a dropped job holds the
// GUI thread; the process's first print job and quitting while a scheduler
// hangs (PrintLifeBench.cpp). Medians of five runs (seven for the download,
// the first print job and quitting); run it through scripts/bench
// ("scripts/bench operations download" makes only that run).
#include "OperationsBenchSupport.h"

#include "FakeService.h"
#include "PdfFixtures.h"
#include "PrintScheduler.h"
#include "ResidentMemory.h"
#include "StallMeter.h"
#include "TestEnvironment.h"

#include "core/LirundaApplication.h"
#include "network/HardwareHash.h"
#include "network/HttpsNetworkRequestManager.h"
#include "operations/CopyTask.h"
#include "operations/DownloadTask.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/OrderDesk.h"
#include "operations/PrintTask.h"
#include "operations/StandardPrintPerformer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QAbstractNetworkCache>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using operationsbench::benchPrinter;
using operationsbench::listed;
using operationsbench::median;
using operationsbench::waitFor;
using operationsbench::waitForIdleScheduler;

namespace {

const int runs = 5;
const int downloadRuns = 7;

// Pages as the service delivers them: typeset text, vector drawings and
// magazine pages with photographs, in turn (each kind made once).
std::vector<QByteArray> realisticPages(int count)
{
    const testsupport::PdfContent kinds[] = { testsupport::PdfContent::Article, testsupport::PdfContent::Drawing,
                                              testsupport::PdfContent::Mixed };
    std::vector<QByteArray> made;
    for (testsupport::PdfContent kind : kinds) {
        testsupport::PdfPageDescription page;
        page.content = kind;
        made.push_back(testsupport::onePagePdf(page));
    }
    std::vector<QByteArray> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back(made.at(size_t(i) % made.size()));
    return pages;
}

// The pages go through the network manager and its disk cache: the job
// runs with the cache emptied before each run and with it holding every
// page from the run before; the reference fetches without a cache.
void copyBench(FakeService& service, const QString& folder)
{
    const int pages = 100;
    QList<int> numbers;
    for (int i = 1; i <= pages; ++i)
        numbers << i;
    service.route(QStringLiteral("/bench/access/copy"), FakeResponse::json(R"({"Allowed": true})"));
    const std::vector<QByteArray> pdfs = realisticPages(pages);
    qint64 pageBytes = 0;
    for (const QByteArray& pdf : pdfs)
        pageBytes += pdf.size();
    const QRegularExpression pagePattern(QStringLiteral("/page/(\\d+)/copy"));
    service.route(QStringLiteral("/bench/page/*/copy"), [&](const FakeRequest& request) {
        return FakeResponse::ok(pdfs.at(size_t(pagePattern.match(request.path).captured(1).toInt() - 1)),
                                "application/pdf");
    });
    QAbstractNetworkCache* cache = LirundaApplication::networkAccessManager()->cache();

    auto runJob = [&] {
        QElapsedTimer clock;
        clock.start();
        QPointer<CopyTask> task = new CopyTask(service.url(QStringLiteral("/bench")), numbers,
                                               folder + QStringLiteral("/copy.pdf"), QString(), nullptr);
        bool succeeded = false;
        QObject::connect(task.data(), &CommonTask::successfulFinished, [&] { succeeded = true; });
        task->start();
        waitFor([&] { return !task; });
        if (!succeeded)
            std::printf("copy job failed\n");
        return double(clock.nsecsElapsed()) / 1e6;
    };
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    auto runReference = [&] {
        QElapsedTimer clock;
        clock.start();
        QNetworkAccessManager client;
        QStringList files;
        for (int i = 1; i <= pages; ++i) {
            QNetworkReply* reply = client.get(QNetworkRequest(service.url(QStringLiteral("/bench/page/%1/copy").arg(i))));
            waitFor([reply] { return reply->isFinished(); });
            const QString file = folder + QStringLiteral("/p%1.pdf").arg(i);
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(reply->readAll());
            files << file;
            delete reply;
        }
        QProcess join;
        join.start(qpdf, QStringList { QStringLiteral("--empty"), QStringLiteral("--pages") } + files
                             + QStringList { QStringLiteral("--"), folder + QStringLiteral("/joined.pdf") });
        join.waitForFinished(120000);
        return double(clock.nsecsElapsed()) / 1e6;
    };

    // One run unmeasured fills the cache; then each state goes first every
    // other run, so that neither always finds the machine warmer.
    runJob();
    std::vector<double> emptyCache, fullCache, reference;
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0)
            fullCache.push_back(runJob());
        if (cache)
            cache->clear();
        emptyCache.push_back(runJob());
        if (run % 2 == 1)
            fullCache.push_back(runJob());
        reference.push_back(runReference());
    }
    const QString what = QStringLiteral("copy 100 realistic pages (%1 MiB of page PDFs)").arg(double(pageBytes) / 1048576.0, 0, 'f', 1);
    for (const auto& state : { std::make_pair("copy job, disk cache empty", &emptyCache),
                               std::make_pair("copy job, disk cache holding the pages", &fullCache) }) {
        std::printf("| %s | %s | %.0f ms (runs: %s) | keep-alive fetch + qpdf --empty --pages | %.0f ms (runs: %s) | %.2f |\n",
                    qPrintable(what), state.first, median(*state.second), qPrintable(listed(*state.second)),
                    median(reference), qPrintable(listed(reference)), median(*state.second) / median(reference));
    }
}

// The stream server in a process of its own, so that neither its work nor
// the body it sends counts as ours; it is terminated by its pid.
class StreamServerProcess
{
public:
    ~StreamServerProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts it with a body of this size; its base URL, or an empty one.
    QUrl start(qint64 bodySize)
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/stream_server"));
        m_process.setArguments({ QStringLiteral("--size"), QString::number(bodySize) });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        const int port = m_process.readLine().trimmed().toInt();
        if (port <= 0)
            return QUrl();
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

private:
    QProcess m_process;
};

const char* const downloadChildArgument = "--download-child";
const qint64 downloadSize = 256 * 1024 * 1024;

// One download in a process of its own ("--download-child DOCUMENT TARGET"),
// so that its memory growth is its own and not hidden by what an earlier
// download left to the allocator. A HEAD request first starts the network
// thread and its connection (the client's fixed cost); then the download
// runs as a page script's download starts it, with its operation item.
// Prints the time to the end of the job (its file synced and in place), the
// longest stall of the event loop and the growth of the peak resident
// memory over the client before the download, in kB.
int downloadChild(int argc, char* argv[])
{
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    const QUrl document(QString::fromLocal8Bit(argv[2]));
    const QString target = QString::fromLocal8Bit(argv[3]);
    testsupport::writeServiceConfiguration(document.resolved(QUrl(QStringLiteral("/"))));
    application.createNetworkAccessManager();
    // As in the program, the first request comes once the workstation hash
    // is known.
    waitFor([] { return LirundaApplication::hardwareHasher()->isReady(); });
    QNetworkReply* warm = LirundaApplication::networkAccessManager()->head(QNetworkRequest(document));
    waitFor([warm] { return warm->isFinished(); });
    delete warm;
    delete new LongTimeOperationItem(LongTimeOperationItem::Download, document.path());

    LongTimeOperationItem item(LongTimeOperationItem::Download, document.path());
    const qint64 before = bench::statusKilobytes("VmRSS:");
    if (!bench::resetResidentPeak() || before < 0)
        return 3;
    // The meter that also tells the thread's own work from waiting for a
    // processor on a busy machine.
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    meter.start();
    QPointer<DownloadTask> task = new DownloadTask(document, target, nullptr, nullptr);
    item.setProgressMaximumValue(quint32(task->maximumProgressValue()));
    OrderDesk::wire(task, &item);
    bool succeeded = false;
    bool ended = false;
    QObject::connect(task.data(), &CommonTask::successfulFinished, [&] { succeeded = true; });
    QObject::connect(task.data(), &CommonTask::finished, [&] { ended = true; });
    waitFor([&] { return ended; });
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const StallMeter::Result stall = meter.stop();
    const qint64 peak = bench::statusKilobytes("VmHWM:");
    delete task.data();
    if (!succeeded || QFileInfo(target).size() != downloadSize)
        return 4;
    std::printf("%.1f %.1f %.1f %lld\n", ms, stall.stallMs, stall.busyMs, peak - before);
    return 0;
}

struct DownloadRun
{
    double ms = 0;
    double stallMs = 0;
    double busyMs = 0;
    double growthMiB = 0;
};

bool runDownloadChild(const QUrl& document, const QString& target, DownloadRun* run)
{
    QFile::remove(target);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                { QString::fromLatin1(downloadChildArgument), document.toString(), target });
    waitFor([&] { return child.state() == QProcess::NotRunning; });
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    QFile::remove(target);
    if (child.exitCode() != 0 || figures.size() != 4) {
        std::printf("download job failed (exit code %d)\n", child.exitCode());
        return false;
    }
    run->ms = figures.at(0).toDouble();
    run->stallMs = figures.at(1).toDouble();
    run->busyMs = figures.at(2).toDouble();
    run->growthMiB = figures.at(3).toDouble() / 1024.0;
    return true;
}

// curl's own transfer time, connection included, start of the process not;
// then the same file synced to disk, as the job syncs its file before it
// puts it in the target's place.
bool runCurl(const QString& curl, const QUrl& url, const QString& target, double* ms, double* syncedMs)
{
    QFile::remove(target);
    QProcess fetch;
    fetch.start(curl, { QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("%{time_total}"), QStringLiteral("-o"),
                        target, url.toString() });
    waitFor([&] { return fetch.state() == QProcess::NotRunning; });
    bool valid = false;
    const double seconds = fetch.readAllStandardOutput().trimmed().toDouble(&valid);
    bool synced = false;
    QElapsedTimer clock;
    clock.start();
    {
        QFile written(target);
        synced = written.open(QIODevice::ReadOnly) && ::fdatasync(written.handle()) == 0;
    }
    *ms = seconds * 1000.0;
    *syncedMs = *ms + double(clock.nsecsElapsed()) / 1e6;
    const bool whole = valid && fetch.exitCode() == 0 && synced && QFileInfo(target).size() == downloadSize;
    QFile::remove(target);
    if (!whole)
        std::printf("curl failed\n");
    return whole;
}

void downloadBench(const QString& folder)
{
    StreamServerProcess server;
    const QUrl base = server.start(downloadSize);
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (base.isEmpty() || curl.isEmpty()) {
        std::printf("| download 256 MiB | not measured: %s |\n", base.isEmpty() ? "no stream server" : "no curl");
        return;
    }
    const QString target = folder + QStringLiteral("/big.pdf");
    const QString curlTarget = folder + QStringLiteral("/curl.pdf");
    const double mib = double(downloadSize) / (1024.0 * 1024.0);

    for (const bool sized : { true, false }) {
        // The task asks for DOCUMENT/file.
        const QUrl document = base.resolved(QUrl(sized ? QStringLiteral("/big") : QStringLiteral("/unsized")));
        const QUrl file = base.resolved(QUrl(document.path() + QStringLiteral("/file")));
        std::vector<double> job, reference, syncedReference, stalls, busy, growth;
        // In turns, each first every other run, so that neither always finds
        // the page cache fuller.
        for (int run = 0; run < downloadRuns; ++run) {
            DownloadRun measured;
            double curlMs = 0;
            double curlSyncedMs = 0;
            bool jobDone = false;
            bool curlDone = false;
            if (run % 2 == 0) {
                jobDone = runDownloadChild(document, target, &measured);
                curlDone = runCurl(curl, file, curlTarget, &curlMs, &curlSyncedMs);
            } else {
                curlDone = runCurl(curl, file, curlTarget, &curlMs, &curlSyncedMs);
                jobDone = runDownloadChild(document, target, &measured);
            }
            if (jobDone) {
                job.push_back(measured.ms);
                stalls.push_back(measured.stallMs);
                busy.push_back(measured.busyMs);
                growth.push_back(measured.growthMiB);
            }
            if (curlDone) {
                reference.push_back(curlMs);
                syncedReference.push_back(curlSyncedMs);
            }
        }
        const char* what = sized ? "download 256 MiB, size sent" : "download 256 MiB, size not sent";
        if (job.empty() || reference.empty()) {
            std::printf("| %s | not measured: the downloads failed |\n", what);
            continue;
        }
        auto rate = [&](const std::vector<double>& times) { return mib * 1000.0 / median(times); };
        std::printf("| %s | download job (file synced) | %.0f MiB/s | curl -o, then fdatasync | %.0f MiB/s | %.2f |\n",
                    what, rate(job), rate(syncedReference), median(syncedReference) / median(job));
        std::printf("| %s | download job (file synced) | %.0f MiB/s | curl -o | %.0f MiB/s | %.2f |\n", what,
                    rate(job), rate(reference), median(reference) / median(job));
        std::printf("| %s | longest stall of the event loop | %.0f ms (runs: %s) | | | |\n", what, median(stalls),
                    qPrintable(listed(stalls)));
        std::printf("| %s | the event loop's thread's own work in its longest stretch | %.0f ms (runs: %s) | | | |\n",
                    what, median(busy), qPrintable(listed(busy)));
        std::printf("| %s | growth of the peak resident memory, each download in a fresh client | %.1f MiB (runs: %s) | | | |\n",
                    what, median(growth), qPrintable(listed(growth)));
    }
}

// The print back end as it was before it got its own thread: it paints on
// the printer itself, on the GUI thread, and ending the painter sends the
// document (Qt's printing hands it to the scheduler and waits there).
class GuiThreadPerformer : public AbstractPrintPerformer
{
public:
    explicit GuiThreadPerformer(const QSharedPointer<QPrinter>& printer)
        : m_printer(printer)
    {
    }

    QString printerName() const override { return m_printer->printerName(); }
    AbstractPrintPerformer* clone() const override { return new GuiThreadPerformer(m_printer); }
    QSizeF getDeviceSize() const override
    {
        QSizeF size = m_printer->pageRect(QPrinter::DevicePixel).size();
        size.scale(StandardPrintPerformer::maxImageWidth, StandardPrintPerformer::maxImageHeight, Qt::KeepAspectRatio);
        return size;
    }
    bool isMono() const override { return false; }
    void deepMoveToThread(QThread*) override {}

    void begin(const QString&, const QString& documentTitle) override
    {
        m_first = true;
        m_printer->setDocName(documentTitle);
        if (m_painter.begin(m_printer.data()))
            emit began();
        else
            emit error(QStringLiteral("Cannot start printing."));
    }
    void printImage(const QByteArray&, const QImage& image) override
    {
        if (!m_first)
            m_printer->newPage();
        m_first = false;
        m_painter.setWindow(0, 0, image.width(), image.height());
        m_painter.drawImage(QPointF(0, 0), image, image.rect(), Qt::MonoOnly | Qt::ThresholdDither);
        emit printed();
    }
    void abort() override { m_painter.end(); }
    void end() override
    {
        if (!m_painter.end())
            emit error(QStringLiteral("Cannot send document to the printer."));
    }
    void returnToMainThread() override { emit moved(); }

private:
    QSharedPointer<QPrinter> m_printer;
    QPainter m_painter;
    bool m_first = true;
};

// Pages a second, the longest stall of the GUI thread's event loop and the
// GUI thread's own work in it.
struct PrintRun
{
    double pagesPerSecond = 0;
    StallMeter::Result stall;
};

void printBench(FakeService& service)
{
    PrintScheduler scheduler;
    QString error;
    if (!scheduler.start(&error)) {
        std::printf("| print | not measured: %s |\n", qPrintable(error));
        return;
    }
    service.route(QStringLiteral("/print/access/print"), FakeResponse::json(R"({"Allowed": true})"));
    const QByteArray page = testsupport::onePagePdf();
    service.route(QStringLiteral("/print/page/*/print"), FakeResponse::ok(page, "application/pdf"));
    const int pages = 20;
    QList<int> numbers;
    for (int i = 1; i <= pages; ++i)
        numbers << i;

    // A print job through the back end given; it counts once the task is
    // gone, which is after the scheduler took the document.
    auto runJob = [&](AbstractPrintPerformer* performer) {
        QPointer<PrintTask> task = new PrintTask(service.url(QStringLiteral("/print")), numbers, performer,
                                                 QString(), nullptr);
        bool succeeded = false;
        QObject::connect(task.data(), &CommonTask::successfulFinished, [&] { succeeded = true; });
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        meter.start();
        task->start();
        waitFor([&] { return !task; });
        PrintRun run;
        run.pagesPerSecond = pages * 1000.0 / (double(clock.nsecsElapsed()) / 1e6);
        run.stall = meter.stop();
        delete performer;
        if (!succeeded)
            std::printf("print job failed\n");
        waitForIdleScheduler(scheduler);
        return run;
    };

    // The same page images as the job prints them, made beforehand, painted
    // by a plain QPrinter on a thread of its own (ending it sends them).
    QSharedPointer<QPrinter> sizing = benchPrinter(scheduler.queueName());
    const QSizeF imageSize = StandardPrintPerformer(sizing).getDeviceSize();
    const QImage image = testsupport::referencePageImage(page, imageSize.width() * 72.0 / 595.0, true);
    auto runPlainWorker = [&] {
        QSharedPointer<QPrinter> printer = benchPrinter(scheduler.queueName());
        bool sent = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            QPainter painter;
            if (!painter.begin(printer.data()))
                return;
            for (int i = 0; i < pages; ++i) {
                if (i > 0)
                    printer->newPage();
                painter.setWindow(0, 0, image.width(), image.height());
                painter.drawImage(QPointF(0, 0), image, image.rect(), Qt::MonoOnly | Qt::ThresholdDither);
            }
            sent = painter.end();
        }));
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        meter.start();
        worker->start();
        waitFor([&] { return worker->isFinished(); });
        PrintRun run;
        run.pagesPerSecond = pages * 1000.0 / (double(clock.nsecsElapsed()) / 1e6);
        run.stall = meter.stop();
        if (!sent)
            std::printf("plain printing failed\n");
        waitForIdleScheduler(scheduler);
        return run;
    };

    // How long the GUI thread is held when a job is dropped (the window
    // closes) half-way.
    auto runDropped = [&] {
        auto* performer = new StandardPrintPerformer(benchPrinter(scheduler.queueName()));
        QPointer<PrintTask> task = new PrintTask(service.url(QStringLiteral("/print")), numbers, performer,
                                                 QString(), nullptr);
        int printed = 0;
        QObject::connect(task.data(), &CommonTask::progress, [&](quint32 done) { printed = int(done); });
        task->start();
        waitFor([&] { return printed >= pages / 2 || !task; });
        // The back end goes when its job has gone, as the order desk lets
        // it go.
        const QPointer<StandardPrintPerformer> goes(performer);
        performer->deleteWhenGone(task);
        QElapsedTimer clock;
        clock.start();
        delete task.data();
        const double held = double(clock.nsecsElapsed()) / 1e6;
        waitFor([&] { return !goes; });
        return held;
    };

    // One job unmeasured: the process's first request and first page set up
    // what the program has set up long before anyone prints (the web engine
    // behind the user agent, the workstation hash, poppler's global state).
    runJob(new StandardPrintPerformer(benchPrinter(scheduler.queueName())));

    std::vector<double> ours, oursStall, oursBusy, before, beforeStall, beforeBusy, plain, plainStall, dropped;
    for (int run = 0; run < runs; ++run) {
        const PrintRun job = runJob(new StandardPrintPerformer(benchPrinter(scheduler.queueName())));
        ours.push_back(job.pagesPerSecond);
        oursStall.push_back(job.stall.stallMs);
        oursBusy.push_back(job.stall.busyMs);
        const PrintRun old = runJob(new GuiThreadPerformer(benchPrinter(scheduler.queueName())));
        before.push_back(old.pagesPerSecond);
        beforeStall.push_back(old.stall.stallMs);
        beforeBusy.push_back(old.stall.busyMs);
        const PrintRun reference = runPlainWorker();
        plain.push_back(reference.pagesPerSecond);
        plainStall.push_back(reference.stall.stallMs);
        dropped.push_back(runDropped());
    }
    // One job for each finished run of the three kinds and the unmeasured
    // one, none for the dropped ones.
    const int jobsLeft = scheduler.jobCount() - 3 * runs - 1;
    std::printf("| print 20 A4 pages, 300 dpi, PDF queue | print job | %.1f pages/s | the same job painting on the GUI "
                "thread (the back end as it was) | %.1f pages/s | %.2f |\n",
                median(ours), median(before), median(ours) / median(before));
    std::printf("| print 20 A4 pages, 300 dpi, PDF queue | print job | %.1f pages/s | a plain QPrinter on a worker "
                "thread, page images made beforehand | %.1f pages/s | %.2f |\n",
                median(ours), median(plain), median(ours) / median(plain));
    std::printf("| print 20 pages: longest GUI stall (its own work) | print job | %.1f ms (%.1f ms; runs: %s) | the back "
                "end as it was | %.1f ms (%.1f ms) | |\n",
                median(oursStall), median(oursBusy), qPrintable(listed(oursStall)), median(beforeStall),
                median(beforeBusy));
    std::printf("| print 20 pages: longest GUI stall | print job | %.1f ms | a plain QPrinter on a worker thread | %.1f "
                "ms | |\n",
                median(oursStall), median(plainStall));
    std::printf("| print job dropped after 10 of 20 pages | GUI thread held while it goes | %.1f ms (runs: %s) | | | |\n",
                median(dropped), qPrintable(listed(dropped)));
    if (jobsLeft != 0)
        std::printf("dropped jobs reached the queue: %d\n", jobsLeft);
}

} // namespace

bool operationsbench::waitForIdleScheduler(const PrintScheduler& scheduler)
{
    if (waitFor([&] { return scheduler.isIdle(); }, schedulerIdleLimitMs))
        return true;
    std::printf("the scheduler still held a job after %d s; going on\n", schedulerIdleLimitMs / 1000);
    return false;
}

QSharedPointer<QPrinter> operationsbench::benchPrinter(const QString& queue)
{
    QSharedPointer<QPrinter> printer(new QPrinter(QPrinter::HighResolution));
    printer->setPrinterName(queue);
    printer->setResolution(300);
    printer->setPageSize(QPageSize(QPageSize::A4));
    return printer;
}

int main(int argc, char* argv[])
{
    if (argc == 4 && qstrcmp(argv[1], downloadChildArgument) == 0)
        return downloadChild(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], operationsbench::firstPrintChildArgument) == 0)
        return operationsbench::firstPrintChild(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], operationsbench::quitChildArgument) == 0)
        return operationsbench::quitChild(argc, argv);
    // Each table line reaches the output as it is made, so that a run that
    // dies loses nothing already measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    FakeService service;
    service.setLowDelay(true);
    if (!service.start())
        return 1;
    testsupport::writeServiceConfiguration(service.baseUrl());
    application.createNetworkAccessManager();
    QTemporaryDir folder;

    // Arguments name the runs to make (copy, download, print, printlife);
    // none: all.
    const QStringList chosen = application.arguments().mid(1);
    auto wanted = [&](const char* name) { return chosen.isEmpty() || chosen.contains(QLatin1String(name)); };
    std::printf("| Measured | Ours | | Against | | Ratio |\n|---|---|---|---|---|---|\n");
    if (wanted("copy"))
        copyBench(service, folder.path());
    if (wanted("download"))
        downloadBench(folder.path());
    if (wanted("print"))
        printBench(service);
    if (wanted("printlife")) {
        PrintScheduler scheduler;
        QString error;
        if (scheduler.start(&error))
            operationsbench::printLifeBench(scheduler);
        else
            std::printf("| print job's first run and quitting | not measured: %s |\n", qPrintable(error));
    }
    return 0;
}
