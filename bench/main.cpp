// The page benchmarks: the page path against poppler's bare render, the BMP
// body, throughput on the pool, peak memory, the GUI thread's stalls while
// pages arrive, one page end to end, and splicing. Prints small tables; run
// it through scripts/bench, with the names of tables to run, or none for all.
#include "BenchService.h"
#include "BenchTables.h"
#include "TestEnvironment.h"

#include "core/LirundaApplication.h"

#include <QGuiApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[])
{
    // A child that measures one page's peak memory needs nothing else.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == bench::peakMemoryChildFlag()) {
        QGuiApplication application(argc, argv);
        return bench::peakMemoryChild(application.arguments().mid(2));
    }

    // The user's own settings, cookies and caches stay out of it.
    testsupport::isolateEnvironment();
    LirundaApplication application(argc, argv);
    const QStringList chosen = application.arguments().mid(1);
    const auto wanted = [&chosen](const char* name) { return chosen.isEmpty() || chosen.contains(QLatin1String(name)); };

    std::printf("Lirunda page benchmarks, %d cores\n", QThread::idealThreadCount());
    if (wanted("path"))
        bench::pagePathTable();
    if (wanted("encode"))
        bench::encoderTable();
    if (wanted("throughput"))
        bench::throughputTable();
    if (wanted("memory"))
        bench::memoryTable(application.applicationFilePath());
    if (wanted("stall") || wanted("endtoend")) {
        const BenchService service;
        if (!service.isRunning()) {
            std::printf("the loopback service did not start\n");
            return 1;
        }
        testsupport::writeServiceConfiguration(service.documentUrl(bench::Kind::Text).resolved(QUrl(QStringLiteral("/"))));
        application.createNetworkAccessManager();
        if (wanted("stall"))
            bench::stallTable(service);
        if (wanted("endtoend"))
            bench::endToEndTable(service);
    }
    if (wanted("splice"))
        bench::spliceTable();
    return 0;
}
