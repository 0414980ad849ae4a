#ifndef LIRUNDA_TESTS_SCHEDULERGATE_H
#define LIRUNDA_TESTS_SCHEDULERGATE_H

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// A door in front of a printing scheduler: a local socket whose connections
// it passes on to the scheduler's own socket, byte for byte, until a
// document is on its way (the second request of a connection: a job is
// made, then its document is sent). There it does what the test asked for.
// It works on a thread of its own, so it keeps going while the test's
// thread waits. libcups reads CUPS_SERVER once in each thread: point it at
// path() before the thread that prints first talks to the scheduler.
class SchedulerGate
{
public:
    enum class Mode {
        // Everything passes.
        Pass,
        // The document is taken in whole but kept from the scheduler until
        // release(): the sender waits for the answer meanwhile.
        HoldDocument,
        // The first bytes of the document pass, then nothing more is taken
        // in until release(): the sender is stuck sending. Connections made
        // meanwhile are taken but not served, as by a scheduler that hangs.
        StopDocument,
        // Connections are taken but never read or answered.
        Stall,
        // Connections are not taken at all until release(): a connection
        // being made stays in the making (the gate listens on loopback TCP,
        // its queue of connections full). Then everything passes.
        HoldConnections,
    };

    // Listens at path, or at a new path in the test's sandbox.
    SchedulerGate(const QString& schedulerSocket, Mode mode, const QString& path = QString());
    ~SchedulerGate();
    SchedulerGate(const SchedulerGate&) = delete;
    SchedulerGate& operator=(const SchedulerGate&) = delete;

    // Listens at path(); false with the reason in error.
    bool start(QString* error);
    // Where clients reach it: a socket path, or "127.0.0.1:PORT" for
    // HoldConnections.
    QString path() const { return m_path; }

    // A document has been held whole (HoldDocument) or has been stopped
    // (StopDocument).
    bool isHolding() const { return m_holding.load(); }
    // Connections taken so far.
    int connectionsMade() const { return m_connections.load(); }
    // HoldConnections: connections of this machine to the gate still in the
    // making.
    int connectionsBeingMade() const;
    // What was held goes on, and from now on everything passes.
    void release();

private:
    bool startHolding(QString* error);
    void run();
    void wake();

    QString m_schedulerSocket;
    QString m_path;
    Mode m_mode;
    int m_listener = -1;
    int m_wakeup = -1;
    int m_port = 0;
    // The gate's own connections that fill its queue (HoldConnections).
    std::vector<int> m_fillers;
    std::atomic<int> m_connections { 0 };
    std::atomic<bool> m_holding { false };
    std::atomic<bool> m_released { false };
    std::atomic<bool> m_quit { false };
    std::unique_ptr<std::thread> m_thread;
};

#endif
