// Quitting right after many responses were cached: the time from the
// window's going to the end of the process, with the disk cache full (its
// expiry under way on its worker) against the same run with no cache at
// all. Each run is a process of its own; medians of several runs, the two
// kinds in turns. Run through scripts/bench ("cachequit").
#include "DiskCacheState.h"
#include "OperationsBenchSupport.h"
#include "FakeService.h"
#include "TestEnvironment.h"

#include "core/LirundaApplication.h"
#include "network/HttpsNetworkRequestManager.h"

#include <QNetworkReply>
#include <QWidget>

#include <cstdio>
#include <vector>

namespace {

using namespace operationsbench;

const char* const childArgument = "--quit-child";
const int runs = 7;
const int responses = 400;
const int responseBytes = 40 * 1024;

// "--quit-child cache|none": the window up, the cache full (or none), 400
// responses of 40 KiB fetched and cached at once; then the window goes.
// Prints the time the window took to go, then ends as the program ends.
int cacheQuitChild(int argc, char* argv[])
{
    const bool withCache = argc >= 3 && qstrcmp(argv[2], "cache") == 0;
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    FakeService service;
    if (!service.start())
        return 3;
    const QByteArray body = noiseBody(responseBytes, 7);
    service.route(QStringLiteral("/entry/*"), FakeResponse::ok(body, "application/pdf").header("Cache-Control", "max-age=3600"));
    application.createNetworkAccessManager();
    HttpsNetworkRequestManager* manager = LirundaApplication::networkAccessManager();
    if (withCache)
        bench::prepareDiskCache(bench::CacheState::Full, service.baseUrl(), noiseBody(60000, 3), 1);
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

    deleteWindowTimed(window);
    return 0;
}

bool runChild(const char* mode, QuitRun* run)
{
    int exitCode = 0;
    if (timeQuitChild({ QString::fromLatin1(childArgument), QString::fromLatin1(mode) }, run, &exitCode))
        return true;
    std::printf("quitting (%s) failed (exit code %d)\n", mode, exitCode);
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], childArgument) == 0)
        return cacheQuitChild(argc, argv);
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
