#ifndef LIRUNDA_BENCH_STALLMETER_H
#define LIRUNDA_BENCH_STALLMETER_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Measures how long the GUI thread's event loop is kept from turning: a
// precise timer asks to run every millisecond, and the longest time between
// two of its turns, less that millisecond, is the longest stall. Part of a
// stall may be time the thread waited for a processor (a busy machine); the
// processor time the thread itself used between two turns is the work that
// kept the loop from turning.
class StallMeter : public QObject
{
public:
    struct Result
    {
        double stallMs = 0; // wall time
        double busyMs = 0;  // the GUI thread's own processor time in its longest stretch of work
    };

    StallMeter();

    void start();
    Result stop();

private:
    void beat();
    static qint64 threadCpuNs();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    Result m_longest;
};

#endif
