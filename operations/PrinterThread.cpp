#include "operations/PrinterThread.h"

#include "operations/AbstractPrintPerformer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>

namespace {

// Threads let go and not yet deleted; touched on the application's thread
// only.
QSet<PrinterThread*>& abandonedThreads()
{
    static QSet<PrinterThread*> threads;
    return threads;
}

// Read by the printing system's own code as a plain int.
int programEnding = 0;

} // namespace

PrinterThread::PrinterThread(QObject* parent)
    : QThread(parent)
    , m_home(QThread::currentThread())
{
}

PrinterThread::~PrinterThread()
{
    abandonedThreads().remove(this);
    quit();
    wait();
}

void PrinterThread::host(AbstractPrintPerformer* performer)
{
    if (!performer)
        return;
    m_guest = performer;
    performer->deepMoveToThread(this);
}

void PrinterThread::interrupt()
{
    __atomic_store_n(&m_stop, 1, __ATOMIC_RELEASE);
}

bool PrinterThread::isInterrupted()
{
    const int* flag = connectionCancelFlag();
    return flag && __atomic_load_n(flag, __ATOMIC_ACQUIRE);
}

int* PrinterThread::connectionCancelFlag()
{
    auto* thread = qobject_cast<PrinterThread*>(QThread::currentThread());
    return thread ? &thread->m_stop : nullptr;
}

int* PrinterThread::programEndingFlag()
{
    return &programEnding;
}

void PrinterThread::abandon(AbstractPrintPerformer* performer)
{
    interrupt();
    // Runs where the back end lives when it comes to it: here, or back home
    // if it came back meanwhile; dropped if it was deleted.
    if (performer)
        QMetaObject::invokeMethod(performer, &AbstractPrintPerformer::abort, Qt::QueuedConnection);
    abandonedThreads().insert(this);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    quit();
    // It may have ended before (the job's own end quits it).
    if (isFinished())
        deleteLater();
}

bool PrinterThread::waitForAbandoned(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    __atomic_store_n(&programEnding, 1, __ATOMIC_RELEASE);
    const QSet<PrinterThread*> threads = abandonedThreads();
    bool ended = true;
    for (PrinterThread* thread : threads)
        ended = thread->wait(deadline) && ended;
    return ended;
}

void PrinterThread::run()
{
    exec();
    // What was posted here after the loop had ended runs still (a document
    // thrown away, or sent), so that no work is left behind in a thread that
    // is gone.
    QCoreApplication::sendPostedEvents();
    // The back end goes home as the last thing done with it here: nothing on
    // this thread touches it afterwards, so its owner may delete it the
    // moment it arrives (a deferred delete already asked for goes with it).
    // One deleted meanwhile, here, is not looked at.
    AbstractPrintPerformer* guest = m_guest.data();
    if (guest && guest->thread() == this)
        guest->moveToThread(m_home);
}
