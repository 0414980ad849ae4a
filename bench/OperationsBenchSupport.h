#ifndef LIRUNDA_BENCH_OPERATIONSBENCHSUPPORT_H
#define LIRUNDA_BENCH_OPERATIONSBENCHSUPPORT_H

#include <QEventLoop>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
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

// Runs the event loop until done() holds (checked every few milliseconds).
inline void waitFor(const std::function<bool()>& done)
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
