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
}

PrintTask::PrintTask(const QUrl& url, QList<int> pages, AbstractPrintPerformer* performer, QString customerHash,
                     QObject* parent)
    : CommonTask(url, parent)
    , d(new PrintTaskPrivate(pages, performer, this))
    , customerHash(std::move(customerHash))
{
    buildMachine();
    if (performer)
        connect(performer, &AbstractPrintPerformer::error, this, &PrintTask::forwardPerformerError);
    connect(d->machine, &QStateMachine::finished, this, &PrintTask::finalize);
    d->machine->start();
}

PrintTask::~PrintTask()
{
    releaseReply(reply);
    releaseReply(permissionReply);
    delete printerThread.data();
    delete d;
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
}

void PrintTask::retryLater(QAbstractState* state, void (PrintTask::*step)())
{
    QTimer::singleShot(retryDelayMs, this, [this, state, step] {
        if (d->machine->configuration().contains(state))
            (this->*step)();
    });
}

void PrintTask::checkPermission()
{
    setState(tr("Checking permissions..."));
    permissionReply = WebApiConstructor::printPermissionReply(url, d->pages, customerHash);
    connect(permissionReply, &QNetworkReply::finished, this, &PrintTask::processPermissionReply);
}

void PrintTask::processPermissionReply()
{
    QNetworkReply* answer = permissionReply;
    if (!answer)
        return;
    permissionReply = nullptr;
    disconnect(answer, nullptr, this, nullptr);
    answer->deleteLater();

    switch (readPermissionReply(answer, tr("Checking print permissions failed"),
                                tr("You have no permissions for print"))) {
    case PermissionOutcome::Repeat:
        retryLater(d->checkPermissionState, &PrintTask::checkPermission);
        break;
    case PermissionOutcome::Granted:
        emit operationGranted();
        break;
    case PermissionOutcome::Refused:
        emit documentError();
        break;
    }
}

void PrintTask::performerBegin()
{
    setState(tr("Preparing printer..."));
    movePerformerToThread();
    if (d->performer)
        d->performer->begin(QFileInfo(url.path()).fileName(), url.path());
}

void PrintTask::movePerformerToThread()
{
    printerThread = new PrinterThread;
    printerThread->start();
    if (AbstractPrintPerformer* performer = d->performer) {
        performer->setParent(nullptr);
        performer->deepMoveToThread(printerThread);
        d->deviceSize = performer->getDeviceSize();
        connect(this, &PrintTask::printImage, performer, &AbstractPrintPerformer::printImage);
        connect(this, &PrintTask::abortPrinting, performer, &AbstractPrintPerformer::abort);
    }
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
    reply = WebApiConstructor::printPageReply(url, d->pageIterator.peekNext(), d->deviceSize.width(),
                                              d->deviceSize.height(), d->mono, customerHash);
    connect(reply->signalEmmiter(), &WebApiProtocolReply::finished, this, &PrintTask::processPrintPageReply);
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
    if (takeRetry(reply->error())) {
        retryLater(d->getPageState, &PrintTask::getPage);
        return;
    }
    notifyAboutNetworkError(reply->originalReply());
    releaseReply(reply);
    emit pageError();
}

QImage PrintTask::takePageImage(QByteArray* encoded)
{
    // The page reply hands over the image its worker rendered: no copy of the
    // body and no decoding here on the GUI thread. The printer needs only the
    // image, so the encoded body stays unread.
    Q_UNUSED(encoded)
    auto* delivered = reply ? qobject_cast<LiruPageReplyParent*>(reply->originalReply()) : nullptr;
    return delivered ? delivered->pageImage() : QImage();
}

void PrintTask::printPage()
{
    QByteArray body;
    const QImage image = takePageImage(&body);
    if (image.isNull()) {
        d->undecodedPage = currentPage();
        setCriticalState(tr("Page %1 could not be printed: its image is unreadable").arg(d->undecodedPage));
        emit pageError();
        return;
    }
    MemoryManager::instance()->tryFree(pageImageBytes);
    emit printImage(body, image);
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
    setCriticalState(tr("Printer error"));
    emit infoChanged(tr("Error description: %1").arg(text));
}

void PrintTask::finishPrinting()
{
    d->performerFailed = false;
    if (d->performer)
        d->performer->end();
    if (d->performer && !d->performerFailed)
        emit successfulFinished();
}

void PrintTask::finalize()
{
    AbstractPrintPerformer* performer = d->performer;
    if (!printerThread || !performer) {
        QTimer::singleShot(0, this, &QObject::deleteLater);
        emit finished();
        return;
    }
    connect(performer, &AbstractPrintPerformer::moved, this, &QObject::deleteLater);
    connect(performer, &AbstractPrintPerformer::moved, this, &PrintTask::finished);
    connect(performer, &AbstractPrintPerformer::moved, printerThread.data(), &QThread::quit);
    QTimer::singleShot(0, performer, &AbstractPrintPerformer::returnToMainThread);
}
