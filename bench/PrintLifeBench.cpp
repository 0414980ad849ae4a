// The two ends of printing, each in a client process of its own: the
// process's first print job, whose first request to the service comes as
// the program's first request comes after its window is on screen, against
// the second job of the same process; and quitting while a job waits on a
// scheduler that hangs (one that takes the connection and never answers,
// and one that stops taking the document and answers nothing more),
// against quitting with nothing printed.
#include "OperationsBenchSupport.h"

#include "FakeService.h"
#include "PdfFixtures.h"
#include "PrintScheduler.h"
#include "SchedulerGate.h"
#include "StallMeter.h"
#include "TestEnvironment.h"

#include "core/LirundaApplication.h"
#include "network/HardwareHash.h"
#include "operations/CommonTask.h"
#include "operations/PrintTask.h"
#include "operations/StandardPrintPerformer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QWebPage>

#include <cstdio>

namespace operationsbench {

const char* const firstPrintChildArgument = "--first-print-child";
const char* const quitChildArgument = "--quit-child";

namespace {

const int firstPrintRuns = 7;
const int quitRuns = 7;
const int firstPrintPages = 2;

// The service a child prints from: plain pages (/print) and pages of
// photograph-like noise, some MiB of document (/noise).
bool startChildService(FakeService& service)
{
    service.setLowDelay(true);
    if (!service.start())
        return false;
    testsupport::writeServiceConfiguration(service.baseUrl());
    for (const char* document : { "/print", "/noise" })
        service.route(QLatin1String(document) + QStringLiteral("/access/print"), FakeResponse::json(R"({"Allowed": true})"));
    service.route(QStringLiteral("/print/page/*/print"), FakeResponse::ok(testsupport::onePagePdf(), "application/pdf"));
    testsupport::PdfPageDescription noise;
    noise.content = testsupport::PdfContent::Image;
    service.route(QStringLiteral("/noise/page/*/print"), FakeResponse::ok(testsupport::onePagePdf(noise), "application/pdf"));
    return true;
}

// One print job of two pages, to its end; the longest stall of the event
// loop meanwhile and the thread's own work in it.
StallMeter::Result printOnce(FakeService& service, const QSharedPointer<QPrinter>& printer, bool* succeeded)
{
    auto* performer = new StandardPrintPerformer(printer);
    const QPointer<PrintTask> task = new PrintTask(service.url(QStringLiteral("/print")), { 1, 2 }, performer,
                                                   QString(), nullptr);
    performer->deleteWhenGone(task);
    *succeeded = false;
    QObject::connect(task.data(), &CommonTask::successfulFinished, [succeeded] { *succeeded = true; });
    StallMeter meter;
    meter.start();
    task->start();
    waitFor([&] { return !task; });
    return meter.stop();
}

struct FirstPrintRun
{
    StallMeter::Result first;
    StallMeter::Result second;
    bool hashCarried = false;
};

bool runFirstPrintChild(const QString& queue, FirstPrintRun* run)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(firstPrintChildArgument), queue });
    waitFor([&] { return child.state() == QProcess::NotRunning; });
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || figures.size() != 5) {
        std::printf("first print job failed (exit code %d)\n", child.exitCode());
        return false;
    }
    run->first = { figures.at(0).toDouble(), figures.at(1).toDouble() };
    run->second = { figures.at(2).toDouble(), figures.at(3).toDouble() };
    run->hashCarried = figures.at(4) == "1";
    return true;
}

bool runQuitChild(const QString& mode, PrintScheduler& scheduler, const QString& gatePath, QuitRun* run)
{
    int exitCode = 0;
    const bool ended = timeQuitChild({ QString::fromLatin1(quitChildArgument), mode, scheduler.queueName(),
                                       scheduler.socketPath(), gatePath },
                                     run, &exitCode);
    // A job whose document never came stays with the scheduler, which would
    // discard it in time; the next run finds the queue empty.
    scheduler.cancelAllJobs(nullptr);
    waitForIdleScheduler(scheduler);
    if (!ended) {
        std::printf("quitting (%s) failed (exit code %d)\n", qPrintable(mode), exitCode);
        return false;
    }
    return true;
}

} // namespace

// "--first-print-child QUEUE": prints "first stall, first own work, second
// stall, second own work" in ms, and 1 when the first job's first request
// carried the workstation hash, else 0.
int firstPrintChild(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    FakeService service;
    if (!startChildService(service))
        return 3;
    application.createNetworkAccessManager();
    // As the program comes to its first request: the window is made, and
    // its first tab opens half a second later, once the window's first frame
    // is on screen and the workstation hash is known (the tab makes its web
    // page, and the tab's first request follows). The print dialog has
    // chosen the printer.
    const QSharedPointer<QPrinter> printer = benchPrinter(QString::fromLocal8Bit(argv[2]));
    QElapsedTimer sinceStart;
    sinceStart.start();
    waitFor([&] { return sinceStart.elapsed() >= 500 && LirundaApplication::hardwareHasher()->isReady(); });
    QWebPage firstTab;

    bool firstSucceeded = false;
    bool secondSucceeded = false;
    const StallMeter::Result first = printOnce(service, printer, &firstSucceeded);
    const bool hashCarried = !service.requests().isEmpty()
        && service.requests().first().hasHeader("X-Liru-Workstation-Hash");
    const StallMeter::Result second = printOnce(service, printer, &secondSucceeded);
    if (!firstSucceeded || !secondSucceeded)
        return 4;
    std::printf("%.1f %.1f %.1f %.1f %d\n", first.stallMs, first.busyMs, second.stallMs, second.busyMs,
                hashCarried ? 1 : 0);
    return 0;
}

// "--quit-child MODE QUEUE SCHEDULER-SOCKET GATE-SOCKET": MODE "idle"
// quits with nothing printed; "hang-at-job" once the job waits on a
// scheduler that took its connection and never answers; "hang-in-document"
// once its document is stuck on its way to a scheduler that answers nothing
// more. Prints the time the window took to go, then ends as the program
// ends.
int quitChild(int argc, char* argv[])
{
    if (argc < 6)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const bool atJob = mode == QLatin1String("hang-at-job");
    const bool idle = mode == QLatin1String("idle");
    // Made first and gone last: the scheduler hangs until the process ends.
    SchedulerGate gate(QString::fromLocal8Bit(argv[4]),
                       atJob ? SchedulerGate::Mode::Stall : SchedulerGate::Mode::StopDocument,
                       QString::fromLocal8Bit(argv[5]));
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    FakeService service;
    QString error;
    if (!startChildService(service) || (!idle && !gate.start(&error)))
        return 3;
    application.createNetworkAccessManager();
    const QSharedPointer<QPrinter> printer = benchPrinter(QString::fromLocal8Bit(argv[3]));

    // The window and what its operations own.
    auto* window = new QObject;
    if (!idle) {
        qputenv("CUPS_SERVER", QFile::encodeName(gate.path()));
        auto* performer = new StandardPrintPerformer(printer);
        auto* task = new PrintTask(service.url(QStringLiteral("/noise")), { 1, 2, 3 }, performer, QString(), window);
        performer->deleteWhenGone(task);
        task->start();
        waitFor([&] { return atJob ? gate.connectionsMade() > 0 : gate.isHolding(); });
    }
    deleteWindowTimed(window);
    return 0;
}

void printLifeBench(PrintScheduler& scheduler)
{
    std::vector<double> firstStall, firstBusy, secondStall, secondBusy;
    int withoutHash = 0;
    for (int run = 0; run < firstPrintRuns; ++run) {
        FirstPrintRun measured;
        if (!runFirstPrintChild(scheduler.queueName(), &measured))
            continue;
        if (!measured.hashCarried)
            ++withoutHash;
        firstStall.push_back(measured.first.stallMs);
        firstBusy.push_back(measured.first.busyMs);
        secondStall.push_back(measured.second.stallMs);
        secondBusy.push_back(measured.second.busyMs);
    }
    if (!firstStall.empty()) {
        std::printf("| the process's first print job (2 pages): longest GUI stall (its own work) | %.1f ms (%.1f ms; "
                    "runs: %s / %s) | the second job of the same process | %.1f ms (%.1f ms) | %.2f |\n",
                    median(firstStall), median(firstBusy), qPrintable(listed(firstStall)),
                    qPrintable(listed(firstBusy)), median(secondStall), median(secondBusy),
                    median(firstBusy) / median(secondBusy));
        if (withoutHash > 0)
            std::printf("first requests without the workstation hash: %d of %d\n", withoutHash, int(firstStall.size()));
    }

    const QString gatePath = testsupport::sandboxPath() + QStringLiteral("/bench-gate.sock");
    std::vector<QuitRun> idle, atJob, inDocument;
    for (int run = 0; run < quitRuns; ++run) {
        const struct
        {
            const char* mode;
            std::vector<QuitRun>* runs;
        } kinds[] = { { "idle", &idle }, { "hang-at-job", &atJob }, { "hang-in-document", &inDocument } };
        for (const auto& kind : kinds) {
            QuitRun measured;
            if (runQuitChild(QString::fromLatin1(kind.mode), scheduler, gatePath, &measured))
                kind.runs->push_back(measured);
        }
    }
    auto medianOf = [](const std::vector<QuitRun>& runs, double QuitRun::*field) {
        std::vector<double> values;
        for (const QuitRun& run : runs)
            values.push_back(run.*field);
        return values;
    };
    if (idle.empty())
        return;
    const double idleEnd = median(medianOf(idle, &QuitRun::endMs));
    for (const auto& kind : { std::make_pair("the job waits on a scheduler that took the connection and never answers", &atJob),
                              std::make_pair("the document is stuck on its way to a scheduler that answers nothing more",
                                             &inDocument) }) {
        if (kind.second->empty())
            continue;
        const std::vector<double> ends = medianOf(*kind.second, &QuitRun::endMs);
        const std::vector<double> windows = medianOf(*kind.second, &QuitRun::windowMs);
        std::printf("| quitting while %s: the window's going / from then to the end of the process | %.2f ms / %.0f ms "
                    "(runs: %s) | quitting with nothing printed | %.2f ms / %.0f ms | %.2f |\n",
                    kind.first, median(windows), median(ends), qPrintable(listed(ends)),
                    median(medianOf(idle, &QuitRun::windowMs)), idleEnd, median(ends) / idleEnd);
    }
}

} // namespace operationsbench
