#ifndef LIRUNDA_OPERATIONS_PRINTERTHREAD_H
#define LIRUNDA_OPERATIONS_PRINTERTHREAD_H

#include <QPointer>
#include <QThread>

class AbstractPrintPerformer;

// The thread a print job offers its back end: it only runs an event loop.
// The back end is moved here for the job (host()) and is moved back to the
// thread that made this one when the thread ends, as the last thing done with
// it here: it never goes back from inside a call it is running, so its owner
// may delete it as soon as it is back, and the job hears of that through
// finished(). Nobody waits for the thread while it works: a job that goes
// lets it go (abandon()), and it ends and deletes itself once what runs there
// has given up; the application waits for such threads, briefly, only when it
// ends (waitForAbandoned()).
class PrinterThread : public QThread
{
    Q_OBJECT

public:
    explicit PrinterThread(QObject* parent = nullptr);
    // Quits the event loop and waits for it, so that the object never goes
    // while its thread runs (it is deleted only once the thread has ended).
    ~PrinterThread() override;

    // The back end works here from now on, until the thread ends.
    void host(AbstractPrintPerformer* performer);

    // Asks the work here to give up: queued drawing is skipped, a page being
    // drawn is left unfinished, a document is not sent, and waits on the
    // printing system (a connection being made, an answer) stop.
    void interrupt();
    // Whether the printer thread this runs on was interrupted; false on any
    // other thread.
    static bool isInterrupted();
    // The flag that interrupt() sets, for the calling thread, as the printing
    // system's own code reads it (a plain int): the one every wait and every
    // piece of work on the thread watches. Null outside a printer thread.
    static int* connectionCancelFlag();
    // Set when the program ends: what still waits on the printing system
    // gives up then, also the taking back of an abandoned job.
    static int* programEndingFlag();

    // Lets the thread go without waiting: it is interrupted and quits, and
    // it deletes itself once it has ended. The back end, if it still works
    // here (performer), throws its document away first and goes back as
    // always when the thread ends; its owner deletes it there.
    void abandon(AbstractPrintPerformer* performer);
    // The program ends: sets programEndingFlag() and waits, at most msecs in
    // all, for abandoned threads still running; true when none is left.
    static bool waitForAbandoned(int msecs);

protected:
    void run() override;

private:
    // Read by the printing system's own code as a plain int.
    int m_stop = 0;
    QThread* m_home;
    QPointer<AbstractPrintPerformer> m_guest;
};

#endif
