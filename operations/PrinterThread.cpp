#include "operations/PrinterThread.h"

#include "operations/AbstractPrintPerformer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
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
{
}

PrinterThread::~PrinterThread()
{
    abandonedThreads().remove(this);
    quit();
    wait();
}

void PrinterThread::interrupt()
{
    requestInterruption();
    __atomic_store_n(&m_cancelConnection, 1, __ATOMIC_RELEASE);
}

int* PrinterThread::connectionCancelFlag()
{
    auto* thread = qobject_cast<PrinterThread*>(QThread::currentThread());
    return thread ? &thread->m_cancelConnection : nullptr;
}

int* PrinterThread::programEndingFlag()
{
    return &programEnding;
}

void PrinterThread::abandon(AbstractPrintPerformer* performer)
{
    interrupt();
    if (performer) {
        // Runs where the back end lives when it comes to it: here, or back
        // home if it came back meanwhile; dropped if it was deleted.
        QMetaObject::invokeMethod(
            performer,
            [performer] {
                performer->abort();
                performer->returnToMainThread();
            },
            Qt::QueuedConnection);
    }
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
    // What was posted here after the loop had ended runs still, so that no
    // object is left behind in a thread that is gone (the back end's way
    // home among it).
    QCoreApplication::sendPostedEvents();
}
