#ifndef LIRUNDA_BENCH_OPERATIONSBENCHSUPPORT_H
#define LIRUNDA_BENCH_OPERATIONSBENCHSUPPORT_H

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

class PrintScheduler;
class QPrinter;

// What the operations benchmarks share.
namespace operationsbench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The values of every run, in order, one decimal each.
inline QString listed(const std::vector<double>& values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'f', 1);
    return texts.join(QStringLiteral(", "));
}

// Runs the event loop until done() holds (checked every few milliseconds),
// or, with a limit, until limitMs have passed; whether it holds.
inline bool waitFor(const std::function<bool()>& done, int limitMs = -1)
{
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || (limitMs >= 0 && clock.elapsed() >= limitMs))
            loop.quit();
    });
    poll.start(2);
    if (!done())
        loop.exec();
    return done();
}

// How long a run waits for the benchmark's scheduler to have printed or
// discarded every job before it goes on without.
const int schedulerIdleLimitMs = 60000;

// Waits for the scheduler to hold no job, within the limit; says so when it
// still does.
bool waitForIdleScheduler(const PrintScheduler& scheduler);

// Quitting measured from outside, each time in a client process of its own:
// the child deletes its window, prints how long that took on its GUI thread
// and ends as the program ends; the parent times from that line to the
// process's end.
struct QuitRun
{
    double windowMs = 0; // the window's going, on the GUI thread
    double endMs = 0;    // from the window's going to the end of the process
};

// In the child: the window goes, and the time it took is printed.
inline void deleteWindowTimed(QObject* window)
{
    QElapsedTimer clock;
    clock.start();
    delete window;
    std::printf("%.2f\n", double(clock.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
}

// In the parent: runs this program with the arguments as such a child.
// False when the child failed (exitCode tells how).
inline bool timeQuitChild(const QStringList& arguments, QuitRun* run, int* exitCode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    waitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; });
    QElapsedTimer clock;
    clock.start();
    const QByteArray line = child.readLine().trimmed();
    waitFor([&] { return child.state() == QProcess::NotRunning; });
    run->endMs = double(clock.nsecsElapsed()) / 1e6;
    bool valid = false;
    run->windowMs = line.toDouble(&valid);
    *exitCode = child.exitCode();
    return valid && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// A printer on the queue: A4 at 300 dpi.
QSharedPointer<QPrinter> benchPrinter(const QString& queue);

// The first print job of a process and quitting while a scheduler hangs,
// each in a client process of its own (PrintLifeBench.cpp).
extern const char* const firstPrintChildArgument;
extern const char* const quitChildArgument;
int firstPrintChild(int argc, char* argv[]);
int quitChild(int argc, char* argv[]);
void printLifeBench(PrintScheduler& scheduler);

} // namespace operationsbench

#endif
