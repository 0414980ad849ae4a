#ifndef LIRUNDA_OPERATIONS_PRINTERTHREAD_H
#define LIRUNDA_OPERATIONS_PRINTERTHREAD_H

#include <QThread>

class AbstractPrintPerformer;

// The thread a print job offers its back end: it only runs an event loop.
// Nobody waits for it while it works: a job that goes lets it go
// (abandon()), and it ends and deletes itself once what runs there has
// given up; the application waits for such threads, briefly, only when it
// ends (waitForAbandoned()).
class PrinterThread : public QThread
{
    Q_OBJECT

public:
    explicit PrinterThread(QObject* parent = nullptr);
    // Quits the event loop and waits for it, so that the object never goes
    // while its thread runs.
    ~PrinterThread() override;

    // Asks the work here to give up: queued drawing is skipped, a document
    // is not sent, and waits on the printing system (a connection being
    // made, an answer) stop.
    void interrupt();
    // The flag that a connection being made to the printing system watches,
    // for the calling thread: set once that thread is interrupted. Null
    // outside a printer thread.
    static int* connectionCancelFlag();
    // Set when the program ends: what still waits on the printing system
    // gives up then, also the taking back of an abandoned job.
    static int* programEndingFlag();

    // Lets the thread go without waiting: it is interrupted and quits, and
    // it deletes itself once it has ended. The back end, if it still works
    // here, throws its document away and comes back to the application's
    // thread first, where its owner deletes it.
    void abandon(AbstractPrintPerformer* performer);
    // The program ends: sets programEndingFlag() and waits, at most msecs in
    // all, for abandoned threads still running; true when none is left.
    static bool waitForAbandoned(int msecs);

protected:
    void run() override;

private:
    // Read by the printing system's own code as a plain int.
    int m_cancelConnection = 0;
};

#endif
