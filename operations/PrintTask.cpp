#include "operations/PrintTask.h"

#include "core/MemoryManager.h"
#include "operations/AbstractPrintPerformer.h"
#include "operations/PrintTaskPrivate.h"
#include "operations/PrinterThread.h"
#include "service/LiruPageReplyParent.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"

#include <QFileInfo>
#include <QFinalState>
#include <QNetworkReply>
#include <QSignalTransition>
#include <QState>
#include <QStateMachine>
#include <QTimer>

namespace {

const unsigned int pageImageBytes = 100000000;

// What a failed page answer said (code, text, status and reason), kept
// after the answer itself has gone.
class FailedAnswer : public QNetworkReply
{
public:
    explicit FailedAnswer(const QNetworkReply& failed)
    {
        setError(failed.error(), failed.errorString());
        for (QNetworkRequest::Attribute attribute :
             { QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute })
            setAttribute(attribute, failed.attribute(attribute));
    }
    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

} // namespace

PrintTask::PrintTask(const QUrl& url, QList<int> pages, AbstractPrintPerformer* performer, QString customerHash,
                     QObject* parent)
    : CommonTask(url, parent)
    , d(new PrintTaskPrivate(pages, performer, this))
    , customerHash(std::move(customerHash))
{
    // Before the machine's own transitions: an error from the back end is
    // reported before the machine moves on because of it.
    if (performer)
        connect(performer, &AbstractPrintPerformer::error, this, &PrintTask::forwardPerformerError);
    buildMachine();
    connect(d->machine, &QStateMachine::finished, this, &PrintTask::finalize);
    d->machine->start();
}

PrintTask::~PrintTask()
{
    releaseReply(reply);
    releaseReply(d->ahead.reply);
    releaseReply(permissionReply);
    abandonPrinting();
    delete d;
}

// The task goes while its back end may still hold a document (the window was
// closed or the program quits): the document is thrown away, never sent, and
// the back end comes back to this thread when the printer thread ends.
// Nobody waits for that here: the printer thread is let go and finishes by
// itself once the work there has given up (a page being drawn, or a wait on
// the printing system).
void PrintTask::abandonPrinting()
{
    AbstractPrintPerformer* performer = d->performer;
    if (performer)
        disconnect(performer, nullptr, this, nullptr);
    PrinterThread* thread = printerThread.data();
    if (!thread)
        return;
    printerThread = nullptr;
    disconnect(thread, nullptr, this, nullptr);
    thread->abandon(d->performerReturned ? nullptr : performer);
}

// The machine as the job's steps go: permission, printer, then page after
// page; an abort from any working state, and an end state per outcome.
void PrintTask::buildMachine()
{
    QStateMachine* machine = d->machine;
    d->mainState = new QState(machine);
    d->waitingState = new QState(d->mainState);
    d->checkPermissionState = new QState(d->mainState);
    d->prepareState = new QState(d->mainState);
    d->getPageState = new QState(d->mainState);
    d->printPageState = new QState(d->mainState);
    d->abortedState = new QFinalState(machine);
    d->pageErrorState = new QFinalState(machine);
    d->printerErrorState = new QFinalState(machine);
    d->successState = new QFinalState(machine);

    connect(d->checkPermissionState, &QState::entered, this, &PrintTask::checkPermission);
    connect(d->prepareState, &QState::entered, this, &PrintTask::performerBegin);
    connect(d->getPageState, &QState::entered, this, &PrintTask::getPage);
    connect(d->printPageState, &QState::entered, this, &PrintTask::printPage);
    connect(d->printPageState, &QState::exited, this, &PrintTask::advance);
    connect(d->successState, &QState::entered, this, &PrintTask::finishPrinting);
    for (QFinalState* end : { d->abortedState, d->pageErrorState, d->printerErrorState, d->successState })
        connect(end, &QState::entered, this, [this, end] { d->endState = end; });

    d->mainState->addTransition(this, &PrintTask::abortPrinting, d->abortedState);
    d->waitingState->addTransition(this, &PrintTask::started, d->checkPermissionState);
    d->checkPermissionState->addTransition(this, &PrintTask::operationGranted, d->prepareState);
    d->checkPermissionState->addTransition(this, &PrintTask::documentError, d->abortedState);
    d->prepareState->addTransition(this, &PrintTask::startPrinting, d->getPageState);
    d->getPageState->addTransition(this, &PrintTask::pageReady, d->printPageState);
    d->getPageState->addTransition(this, &PrintTask::pageError, d->pageErrorState);
    // Success waits for the back end's end() (finishPrinting).
    d->getPageState->addTransition(this, &PrintTask::noMorePages, d->successState);
    d->printPageState->addTransition(this, &PrintTask::pageError, d->pageErrorState);
    if (AbstractPrintPerformer* performer = d->performer) {
        d->prepareState->addTransition(performer, SIGNAL(error()), d->printerErrorState);
        d->printPageState->addTransition(performer, &AbstractPrintPerformer::printed, d->getPageState);
        d->printPageState->addTransition(performer, SIGNAL(error(QString)), d->printerErrorState);
    } else {
        // Without a back end there is nothing to print on.
        d->prepareState->addTransition(this, &PrintTask::startPrinting, d->printerErrorState);
    }

    machine->setInitialState(d->mainState);
    d->mainState->setInitialState(d->waitingState);
}

int PrintTask::type() const
{
    return 0;
}

QList<int> PrintTask::pages() const
{
    return d->pages;
}

int PrintTask::currentPage() const
{
    return d->pageIterator.hasNext() ? d->pageIterator.peekNext() : 0;
}

QString PrintTask::printerName()
{
    return d->printerName;
}

void PrintTask::start()
{
    if (d->machine->isRunning())
        emit started();
    else
        d->mainState->setInitialState(d->checkPermissionState);
}

void PrintTask::abort()
{
    // Aborted by the item: it hears nothing more from this task. A direct
    // call (an order stopping its step) has no sender and keeps the wiring.
    if (QObject* item = sender())
        disconnect(this, nullptr, item, nullptr);
    if (d->machine->isRunning())
        emit abortPrinting();
    else
        d->machine->setInitialState(d->abortedState);
    // Work queued on the printer thread is dropped, and a document being
    // sent is taken back.
    if (printerThread && !d->performerReturned) {
        d->interrupted = true;
        printerThread->interrupt();
    }
}

void PrintTask::checkPermission()
{
    askPermission(tr("Checking permissions..."), WebApiConstructor::printPermissionReply(url, d->pages, customerHash),
                  [this] { processPermissionReply(); });
}

void PrintTask::processPermissionReply()
{
    readPermission(tr("Checking print permissions failed"), tr("You have no permissions for print"), d->machine,
                   d->checkPermissionState, [this] { checkPermission(); }, [this] { emit operationGranted(); },
                   [this] { emit documentError(); });
}

void PrintTask::performerBegin()
{
    setState(tr("Preparing printer..."));
    movePerformerToThread();
    if (AbstractPrintPerformer* performer = d->performer) {
        // Queued to the printer thread when the back end went there.
        const QString fileName = QFileInfo(url.path()).fileName();
        const QString title = url.path();
        QMetaObject::invokeMethod(performer, [performer, fileName, title] { performer->begin(fileName, title); });
    }
}

void PrintTask::movePerformerToThread()
{
    printerThread = new PrinterThread;
    // The back end is back here once the thread has ended.
    connect(printerThread, &QThread::finished, this, &PrintTask::printerThreadEnded);
    if (AbstractPrintPerformer* performer = d->performer) {
        // Asked while the back end is still here, so that nobody waits on
        // the other thread for it.
        d->deviceSize = performer->getDeviceSize();
        performer->setParent(nullptr);
        printerThread->host(performer);
        connect(this, &PrintTask::printImage, performer, &AbstractPrintPerformer::printImage);
        connect(this, &PrintTask::abortPrinting, performer, &AbstractPrintPerformer::abort);
    }
    printerThread->start();
    emit startPrinting();
}

void PrintTask::getPage()
{
    if (!d->pageIterator.hasNext()) {
        emit noMorePages();
        setState(tr("All pages were processed"));
        return;
    }
    releaseReply(reply);
    if (d->ahead.reply && d->ahead.index == d->donePages) {
        // Asked for while the page before was printed, and still on its way.
        reply = d->ahead.reply;
        d->ahead.reply = nullptr;
        disconnect(reply->signalEmmiter(), nullptr, this, nullptr);
        connect(reply->signalEmmiter(), &WebApiProtocolReply::finished, this, &PrintTask::processPrintPageReply);
        return;
    }
    if (d->ahead.arrived && d->ahead.index == d->donePages) {
        // Already in: the machine goes on once this slot returns.
        d->ahead.arrived = false;
        if (d->ahead.error == QNetworkReply::NoError) {
            d->readyImage = std::move(d->ahead.image);
            d->readyBody = std::move(d->ahead.body);
            d->hasReadyImage = true;
            emit pageReady();
        } else {
            const std::unique_ptr<QNetworkReply> failure = std::move(d->ahead.failure);
            handlePageFailure(d->ahead.error, failure.get());
        }
        return;
    }
    releaseReply(d->ahead.reply);
    d->ahead.arrived = false;
    reply = requestPage(d->pageIterator.peekNext());
    connect(reply->signalEmmiter(), &WebApiProtocolReply::finished, this, &PrintTask::processPrintPageReply);
}

WebApiProtocolReply* PrintTask::requestPage(int page)
{
    return WebApiConstructor::printPageReply(url, page, d->deviceSize.width(), d->deviceSize.height(), d->mono,
                                             customerHash);
}

void PrintTask::processPrintPageReply()
{
    if (!reply)
        return;
    // A failed call announces its end more than once; one is enough.
    disconnect(reply->signalEmmiter(), nullptr, this, nullptr);
    if (reply->error() == QNetworkReply::NoError) {
        emit pageReady();
        return;
    }
    handlePageFailure(reply->error(), reply->originalReply());
}

void PrintTask::handlePageFailure(QNetworkReply::NetworkError code, QNetworkReply* details)
{
    if (takeRetry(code)) {
        retryLater(d->machine, d->getPageState, [this] { getPage(); });
        return;
    }
    notifyAboutNetworkError(details);
    releaseReply(reply);
    emit pageError();
}

// The next page is asked for as soon as this one is handed to the printer
// thread, so that fetching it overlaps with drawing this one and with the
// way there and back. Its answer is taken in at once: the reply's data go
// when control returns to the event loop.
void PrintTask::fetchNextPage()
{
    const int index = d->donePages + 1;
    releaseReply(d->ahead.reply);
    d->ahead = PrintTaskPrivate::AheadPage();
    if (index >= d->pages.size())
        return;
    d->ahead.index = index;
    d->ahead.reply = requestPage(d->pages.at(index));
    connect(d->ahead.reply->signalEmmiter(), &WebApiProtocolReply::finished, this, [this] {
        WebApiProtocolReply* arrived = d->ahead.reply;
        if (!arrived)
            return;
        d->ahead.arrived = true;
        d->ahead.error = arrived->error();
        if (d->ahead.error == QNetworkReply::NoError)
            d->ahead.image = takePageImage(arrived, &d->ahead.body);
        else if (QNetworkReply* failed = arrived->originalReply())
            d->ahead.failure.reset(new FailedAnswer(*failed));
        releaseReply(d->ahead.reply);
    });
}

QImage PrintTask::takePageImage(WebApiProtocolReply* from, QByteArray* encoded)
{
    // The page reply hands over the image its worker rendered: no copy of the
    // body and no decoding here on the GUI thread. The printer needs only the
    // image, so the encoded body stays unread.
    Q_UNUSED(encoded)
    auto* delivered = from ? qobject_cast<LiruPageReplyParent*>(from->originalReply()) : nullptr;
    return delivered ? delivered->pageImage() : QImage();
}

void PrintTask::printPage()
{
    QByteArray body;
    QImage image;
    if (d->hasReadyImage) {
        image = std::move(d->readyImage);
        body = std::move(d->readyBody);
        d->hasReadyImage = false;
    } else {
        image = takePageImage(reply, &body);
    }
    if (image.isNull()) {
        d->undecodedPage = currentPage();
        setCriticalState(tr("Page %1 could not be printed: its image is unreadable").arg(d->undecodedPage));
        emit pageError();
        return;
    }
    MemoryManager::instance()->tryFree(pageImageBytes);
    emit printImage(body, image);
    fetchNextPage();
}

void PrintTask::advance()
{
    // A page that was never handed to the printer is not counted, and its
    // error stays the last word.
    if (d->undecodedPage)
        return;
    const int page = d->pageIterator.hasNext() ? d->pageIterator.next() : 0;
    setState(tr("Printing page: %1").arg(page));
    ++d->donePages;
    emit progress(quint32(d->donePages));
}

void PrintTask::forwardPerformerError(QString text)
{
    d->performerFailed = true;
    // What an abandoned document's back end says is no news to anyone.
    if (d->interrupted)
        return;
    setCriticalState(tr("Printer error"));
    emit infoChanged(tr("Error description: %1").arg(text));
}

// Success is told once the back end is back (performerReturned): sending
// the document runs on the printer thread and may still fail.
void PrintTask::finishPrinting()
{
    d->performerFailed = false;
    if (AbstractPrintPerformer* performer = d->performer)
        QMetaObject::invokeMethod(performer, &AbstractPrintPerformer::end);
}

void PrintTask::finalize()
{
    AbstractPrintPerformer* performer = d->performer;
    if (!printerThread || !performer) {
        QTimer::singleShot(0, this, &QObject::deleteLater);
        emit finished();
        return;
    }
    // A document left unfinished is thrown away there, never sent. The
    // thread ends after everything already queued for the back end, which
    // then comes back (printerThreadEnded()).
    if (d->endState != d->successState)
        QMetaObject::invokeMethod(performer, &AbstractPrintPerformer::abort, Qt::QueuedConnection);
    printerThread->quit();
}

// Nothing runs on the printer thread any more and the back end is here: it
// confirms that with moved(), and the job ends.
void PrintTask::printerThreadEnded()
{
    if (!d->endState)
        return;
    if (PrinterThread* thread = printerThread.data()) {
        printerThread = nullptr;
        thread->deleteLater();
    }
    AbstractPrintPerformer* performer = d->performer;
    if (!performer) {
        performerReturned();
        return;
    }
    connect(performer, &AbstractPrintPerformer::moved, this, &PrintTask::performerReturned);
    performer->returnToMainThread();
}

void PrintTask::performerReturned()
{
    if (d->performerReturned)
        return;
    d->performerReturned = true;
    if (AbstractPrintPerformer* performer = d->performer)
        disconnect(performer, &AbstractPrintPerformer::moved, this, &PrintTask::performerReturned);
    if (d->endState == d->successState && !d->performerFailed && !d->interrupted)
        emit successfulFinished();
    deleteLater();
    emit finished();
}
