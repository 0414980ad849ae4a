// Timing of the long-running operations on loopback, each against a
// reference measured in the same run: copying 100 pages through the copy job
// against fetching them with one keep-alive client and joining them with
// the qpdf command; a 200 MiB download against curl; printing 20 pages at
// 300 dpi on a print queue of a scheduler of its own (pages a second and the
// longest stall of the event loop). Medians of five runs; run it through
// scripts/bench.
#include "FakeService.h"
#include "PdfFixtures.h"
#include "PrintScheduler.h"
#include "TestEnvironment.h"

#include "core/LirundaApplication.h"
#include "operations/CopyTask.h"
#include "operations/DownloadTask.h"
#include "operations/PrintTask.h"
#include "operations/StandardPrintPerformer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const int runs = 5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Runs the event loop until done() holds (checked every few milliseconds).
void waitFor(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(2);
    if (!done())
        loop.exec();
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong() * 1024;
}

// The longest gap between two ticks of a 1 ms timer while work runs.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_clock.nsecsElapsed());
            m_clock.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start(1);
    }
    double stopMs()
    {
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

void copyBench(FakeService& service, const QString& folder)
{
    const int pages = 100;
    QList<int> numbers;
    for (int i = 1; i <= pages; ++i)
        numbers << i;
    service.route(QStringLiteral("/bench/access/copy"), FakeResponse::json(R"({"Allowed": true})"));
    std::vector<QByteArray> pdfs;
    for (int i = 1; i <= pages; ++i) {
        testsupport::PdfPageDescription page;
        page.label = QStringLiteral("Page %1").arg(i);
        pdfs.push_back(testsupport::onePagePdf(page));
    }
    const QRegularExpression pagePattern(QStringLiteral("/page/(\\d+)/copy"));
    service.route(QStringLiteral("/bench/page/*/copy"), [&](const FakeRequest& request) {
        return FakeResponse::ok(pdfs.at(size_t(pagePattern.match(request.path).captured(1).toInt() - 1)),
                                "application/pdf");
    });

    std::vector<double> job, reference;
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        QPointer<CopyTask> task = new CopyTask(service.url(QStringLiteral("/bench")), numbers,
                                               folder + QStringLiteral("/copy.pdf"), QString(), nullptr);
        bool succeeded = false;
        QObject::connect(task.data(), &CommonTask::successfulFinished, [&] { succeeded = true; });
        task->start();
        waitFor([&] { return !task; });
        job.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!succeeded)
            std::printf("copy job failed\n");

        clock.restart();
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
        reference.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("| copy 100 pages | copy job | %.0f ms | keep-alive fetch + qpdf --empty --pages | %.0f ms | %.2f |\n",
                median(job), median(reference), median(job) / median(reference));
}

void downloadBench(FakeService& service, const QString& folder)
{
    const int size = 200 * 1024 * 1024;
    QByteArray data(size, 'x');
    for (int i = 0; i < size; i += 4096)
        data[i] = char(i >> 12);
    service.route(QStringLiteral("/big/file"), FakeResponse::ok(data, "application/pdf"));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));

    std::vector<double> job, reference, growth;
    for (int run = 0; run < runs; ++run) {
        const qint64 before = residentBytes();
        qint64 peak = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, residentBytes()); });
        sampler.start(5);
        QElapsedTimer clock;
        clock.start();
        QPointer<DownloadTask> task = new DownloadTask(service.url(QStringLiteral("/big")),
                                                       folder + QStringLiteral("/big.pdf"), nullptr, nullptr);
        bool ended = false;
        QObject::connect(task.data(), &CommonTask::finished, [&] { ended = true; });
        waitFor([&] { return ended; });
        job.push_back(double(clock.nsecsElapsed()) / 1e6);
        sampler.stop();
        delete task.data();
        growth.push_back(double(peak - before) / (1024.0 * 1024.0));

        clock.restart();
        QProcess fetch;
        fetch.start(curl, { QStringLiteral("-s"), QStringLiteral("-o"), folder + QStringLiteral("/curl.pdf"),
                            service.url(QStringLiteral("/big/file")).toString() });
        waitFor([&] { return fetch.state() == QProcess::NotRunning; });
        reference.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const double mib = double(size) / (1024.0 * 1024.0);
    std::printf("| download 200 MiB | download job | %.0f MiB/s | curl -o | %.0f MiB/s | %.2f |\n",
                mib * 1000.0 / median(job), mib * 1000.0 / median(reference), median(reference) / median(job));
    std::printf("| download 200 MiB | resident memory growth | %.1f MiB | | | |\n", median(growth));
}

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
    QList<int> numbers;
    for (int i = 1; i <= 20; ++i)
        numbers << i;

    std::vector<double> rates, stalls;
    for (int run = 0; run < runs; ++run) {
        QSharedPointer<QPrinter> printer(new QPrinter(QPrinter::HighResolution));
        printer->setPrinterName(scheduler.queueName());
        printer->setResolution(300);
        printer->setPageSize(QPageSize(QPageSize::A4));
        auto* performer = new StandardPrintPerformer(printer);
        QPointer<PrintTask> task = new PrintTask(service.url(QStringLiteral("/print")), numbers, performer,
                                                 QString(), nullptr);
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        meter.start();
        task->start();
        waitFor([&] { return !task; });
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        stalls.push_back(meter.stopMs());
        rates.push_back(20.0 * 1000.0 / ms);
        delete performer;
        waitFor([&] { return scheduler.isIdle(); });
    }
    std::printf("| print 20 pages, 300 dpi, PDF queue | print job | %.1f pages/s | longest event-loop stall | %.0f ms | |\n",
                median(rates), median(stalls));
}

} // namespace

int main(int argc, char* argv[])
{
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    FakeService service;
    if (!service.start())
        return 1;
    testsupport::writeServiceConfiguration(service.baseUrl());
    application.createNetworkAccessManager();
    QTemporaryDir folder;

    std::printf("| Measured | Ours | | Against | | Ratio |\n|---|---|---|---|---|---|\n");
    copyBench(service, folder.path());
    downloadBench(service, folder.path());
    printBench(service);
    return 0;
}
