// Quitting right after many responses were cached: the time from the
// window's going to the end of the process, with the disk cache full (its
// expiry under way on its worker) against the same run with no cache at
// all. Each run is a process of its own; medians of several runs, the two
// kinds in turns. Run through scripts/bench ("cachequit").
#include "DiskCacheState.h"
#include "FakeService.h"
#include "TestEnvironment.h"

#include "core/LirundaApplication.h"
#include "network/HttpsNetworkRequestManager.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const char* const childArgument = "--quit-child";
const int runs = 7;
const int responses = 400;
const int responseBytes = 40 * 1024;

void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "--quit-child cache|none": the window up, the cache full (or none), 400
// responses of 40 KiB fetched and cached at once; then the window goes.
// Prints the time the window took to go, then ends as the program ends.
int quitChild(int argc, char* argv[])
{
    const bool withCache = argc >= 3 && qstrcmp(argv[2], "cache") == 0;
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    FakeService service;
    if (!service.start())
        return 3;
    const QByteArray body = noise(responseBytes, 7);
    service.route(QStringLiteral("/entry/*"), FakeResponse::ok(body, "application/pdf").header("Cache-Control", "max-age=3600"));
    application.createNetworkAccessManager();
    HttpsNetworkRequestManager* manager = LirundaApplication::networkAccessManager();
    if (withCache)
        bench::prepareDiskCache(bench::CacheState::Full, service.baseUrl(), noise(60000, 3), 1);
    else
        manager->setCache(nullptr);

    auto* window = new QWidget;
    window->resize(800, 600);
    window->show();
    int finished = 0;
    for (int i = 0; i < responses; ++i) {
        QNetworkReply* reply = manager->get(QNetworkRequest(service.url(QStringLiteral("/entry/%1").arg(i))));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &finished] {
            reply->readAll();
            reply->deleteLater();
            ++finished;
        });
    }
    waitFor([&] { return finished == responses; });

    QElapsedTimer clock;
    clock.start();
    delete window;
    std::printf("%.2f\n", double(clock.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
    return 0;
}

struct QuitRun
{
    double windowMs = 0;
    double endMs = 0;
};

bool runChild(const char* mode, QuitRun* run)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(childArgument), QString::fromLatin1(mode) });
    waitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; });
    QElapsedTimer clock;
    clock.start();
    const QByteArray line = child.readLine().trimmed();
    waitFor([&] { return child.state() == QProcess::NotRunning; });
    run->endMs = double(clock.nsecsElapsed()) / 1e6;
    bool valid = false;
    run->windowMs = line.toDouble(&valid);
    if (!valid || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::printf("quitting (%s) failed (exit code %d)\n", mode, child.exitCode());
        return false;
    }
    return true;
}

QString listed(const std::vector<double>& values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'f', 1);
    return texts.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], childArgument) == 0)
        return quitChild(argc, argv);
    QCoreApplication application(argc, argv);
    std::vector<double> cacheWindow, cacheEnd, noneWindow, noneEnd;
    for (int i = 0; i < runs; ++i) {
        QuitRun run;
        if (runChild("cache", &run)) {
            cacheWindow.push_back(run.windowMs);
            cacheEnd.push_back(run.endMs);
        }
        if (runChild("none", &run)) {
            noneWindow.push_back(run.windowMs);
            noneEnd.push_back(run.endMs);
        }
    }
    std::printf("Quitting after %d responses of %d KiB (medians of %d runs, ms)\n", responses, responseBytes / 1024, runs);
    std::printf("| Measured | window goes | window gone to process end (runs) |\n|---|---|---|\n");
    std::printf("| disk cache full, expiry under way | %.1f | %.1f (%s) |\n", median(cacheWindow), median(cacheEnd),
                qPrintable(listed(cacheEnd)));
    std::printf("| no cache (reference) | %.1f | %.1f (%s) |\n", median(noneWindow), median(noneEnd), qPrintable(listed(noneEnd)));
    std::printf("| difference, cache against none | | %+.1f |\n", median(cacheEnd) - median(noneEnd));
    return 0;
}
