/*
 * Runs a copy job as a state machine driven by the task's own signals: entering a working state
 * starts a step, and the step's signal picks the next state. Pages loop through queryPage(),
 * savePage() and advance(), with the page iterator marking the place. Replies are handled on the
 * task's thread, while the PDF work goes to the pool through a shared CopyTaskOutput and comes
 * back through two watchers. The machine's end emits finished() and then schedules the task's
 * deletion.
 */
#include "operations/CopyTask.h"

#include "operations/CopyTaskOutput.h"
#include "operations/CopyTaskPrivate.h"
#include "platform/PdfSpliceKit.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"

#include <QDir>
#include <QFinalState>
#include <QNetworkReply>
#include <QState>
#include <QStateMachine>
#include <QtConcurrent>

#include <atomic>

namespace {
// Not owned: the kit must outlive the jobs built with it, since their output keeps a reference. A
// change reaches only jobs created later.
std::atomic<const PdfSpliceKit*> spliceKit{nullptr};

const PdfSpliceKit& currentKit()
{
    const PdfSpliceKit* kit = spliceKit.load();
    return kit ? *kit : PdfSpliceKit::standard();
}
} // namespace

CopyTask::CopyTask(const QUrl& url, QList<int> pages, QString fileNameToSave, QString customerHash, QObject* parent)
    : CommonTask(url, parent)
    , d(new CopyTaskPrivate(pages, fileNameToSave, this))
    , saveWatcher(new QFutureWatcher<void>(this))
    , closeWatcher(new QFutureWatcher<QString>(this))
    , customerHash(std::move(customerHash))
{
    d->outputDocument = std::make_shared<CopyTaskOutput>(fileNameToSave, currentKit());
    buildMachine();
    // The end of an append counts as ready even when the page was left out; the loss shows up in
    // missingPages() after the close.
    connect(saveWatcher, &QFutureWatcher<void>::finished, this, &CopyTask::savePageReady);
    connect(closeWatcher, &QFutureWatcher<QString>::finished, this, &CopyTask::processOutputClosed);
    connect(d->machine, &QStateMachine::finished, this, &CopyTask::finished);
    connect(d->machine, &QStateMachine::finished, this, &QObject::deleteLater);
    connect(d->machine, &QStateMachine::finished, saveWatcher, &QFutureWatcher<void>::cancel);
    d->machine->start();
}

CopyTask::~CopyTask()
{
    saveWatcher->disconnect(this);
    closeWatcher->disconnect(this);
    releaseReply(reply);
    releaseReply(permissionReply);
    // The file gets the pages appended so far, once a running append is
    // done; the pool does the writing, not the window's thread.
    std::shared_ptr<CopyTaskOutput> output = std::move(d->outputDocument);
    if (output && output->hasDocument()) {
        // The wait sits in the pool call, so that this close does not overlap a running append and
        // the destructor does not block.
        QFuture<void> pending = saveWatcher->future();
        QtConcurrent::run([output, pending]() mutable {
            pending.waitForFinished();
            output->close(nullptr);
        });
    }
    delete d;
}

void CopyTask::setSpliceKit(const PdfSpliceKit* kit)
{
    spliceKit = kit;
}

// The job's steps: permission, then each page fetched and saved, then the
// file closed; an abort from any working state and an end state per outcome.
void CopyTask::buildMachine()
{
    QStateMachine* machine = d->machine;
    d->mainState = new QState(machine);
    d->waitingState = new QState(d->mainState);
    d->checkPermissionState = new QState(d->mainState);
    d->queryPageState = new QState(d->mainState);
    d->savePageState = new QState(d->mainState);
    d->closeOutputState = new QState(d->mainState);
    d->abortedState = new QFinalState(machine);
    d->documentErrorState = new QFinalState(machine);
    d->queryErrorState = new QFinalState(machine);
    d->saveErrorState = new QFinalState(machine);
    d->successState = new QFinalState(machine);

    connect(d->checkPermissionState, &QState::entered, this, &CopyTask::checkPermission);
    connect(d->queryPageState, &QState::entered, this, &CopyTask::queryPage);
    connect(d->savePageState, &QState::entered, this, &CopyTask::savePage);
    // Tied to the exit, which comes before the next state's entry: the iterator has moved on
    // before queryPage() looks at it. An abort during a save exits this state too and counts the
    // page as done.
    connect(d->savePageState, &QState::exited, this, &CopyTask::advance);
    connect(d->closeOutputState, &QState::entered, this, &CopyTask::closeOutput);
    connect(d->saveErrorState, &QState::entered, this, &CopyTask::reportMissingPages);

    d->mainState->addTransition(this, &CopyTask::aborted, d->abortedState);
    d->waitingState->addTransition(this, &CopyTask::started, d->checkPermissionState);
    d->checkPermissionState->addTransition(this, &CopyTask::operationGranted, d->queryPageState);
    d->checkPermissionState->addTransition(this, &CopyTask::documentError, d->documentErrorState);
    d->queryPageState->addTransition(this, &CopyTask::queryPageReady, d->savePageState);
    d->queryPageState->addTransition(this, &CopyTask::queryPageError, d->queryErrorState);
    d->queryPageState->addTransition(this, &CopyTask::noMorePages, d->closeOutputState);
    d->savePageState->addTransition(this, &CopyTask::savePageReady, d->queryPageState);
    d->savePageState->addTransition(this, &CopyTask::savePageError, d->saveErrorState);
    d->closeOutputState->addTransition(this, &CopyTask::successfulFinished, d->successState);
    d->closeOutputState->addTransition(this, &CopyTask::savePageError, d->saveErrorState);

    machine->setInitialState(d->mainState);
    d->mainState->setInitialState(d->waitingState);
}

int CopyTask::type() const
{
    return 1;
}

QList<int> CopyTask::pages() const
{
    return d->pages;
}

int CopyTask::currentPage() const
{
    // Peeking leaves the iterator in place, so the answer holds through repeats and the save. For
    // pages 3 and 5 it is 3 until advance(), then 5, then 0.
    return d->pageIterator.hasNext() ? d->pageIterator.peekNext() : 0;
}

QString CopyTask::fileNameToSave() const
{
    return d->fileName;
}

void CopyTask::start()
{
    // The machine comes up only in the event loop, so a call straight after construction finds it
    // not running. A signal would be lost then; changing the initial state skips the waiting state
    // instead.
    if (d->machine->isRunning())
        emit started();
    else
        d->mainState->setInitialState(d->checkPermissionState);
}

void CopyTask::abort()
{
    // A caller connected by signal hears nothing more from the task, not even finished(); on a
    // direct call sender() is null and the connections stay.
    if (QObject* item = sender())
        disconnect(this, nullptr, item, nullptr);
    if (d->machine->isRunning())
        emit aborted();
    else
        d->machine->setInitialState(d->documentErrorState);
}

void CopyTask::checkPermission()
{
    askPermission(tr("Checking permissions ..."), WebApiConstructor::copyPermissionReply(url, d->pages, customerHash),
                  [this] { processPermissionReply(); });
}

void CopyTask::processPermissionReply()
{
    readPermission(tr("Checking copy permissions failed"), tr("You have no permissions for copy"), d->machine,
                   d->checkPermissionState, [this] { checkPermission(); }, [this] { emit operationGranted(); },
                   [this] { emit documentError(); });
}

void CopyTask::queryPage()
{
    // An empty page list arrives here at once: no file is created, nothing is missing, and the job
    // ends as a success.
    if (!d->pageIterator.hasNext()) {
        emit noMorePages();
        setState(tr("All pages were processed"));
        return;
    }
    releaseReply(reply);
    reply = WebApiConstructor::copyPageReply(url, d->pageIterator.peekNext(), customerHash);
    connect(reply->signalEmmiter(), &WebApiProtocolReply::finished, this, &CopyTask::processCopyPageReply);
}

void CopyTask::processCopyPageReply()
{
    if (!reply)
        return;
    // A failed call announces its end more than once; one is enough.
    disconnect(reply->signalEmmiter(), nullptr, this, nullptr);
    if (reply->error() == QNetworkReply::NoError) {
        emit queryPageReady();
        return;
    }
    // Delivered pages do not renew the budget: if page 2 fails twice and page 7 once, the next
    // failure ends the job. The state is not left meanwhile, so queryPage() is called directly.
    if (takeRetry(reply->error())) {
        retryLater(d->machine, d->queryPageState, [this] { queryPage(); });
        return;
    }
    notifyAboutNetworkError(reply->originalReply());
    emit queryPageError();
}

void CopyTask::savePage()
{
    QNetworkReply* delivered = reply ? reply->originalReply() : nullptr;
    if (!delivered) {
        emit savePageError();
        return;
    }
    // Read here because the reply belongs to this thread. The pool call gets copies and no pointer
    // to the task, which may be deleted while it runs.
    const QByteArray pdf = delivered->readAll();
    const int page = currentPage();
    // Only the first page may create the document. If it did not open, the second finds donePages
    // at 1 and no document, and the job stops.
    if (d->outputDocument->hasDocument() || d->donePages == 0) {
        std::shared_ptr<CopyTaskOutput> output = d->outputDocument;
        saveWatcher->setFuture(QtConcurrent::run([output, page, pdf] { output->addPage(page, pdf); }));
        return;
    }
    setCriticalState(tr("Error saving page: %1").arg(page));
    emit savePageError();
}

void CopyTask::advance()
{
    const int page = d->pageIterator.hasNext() ? d->pageIterator.next() : 0;
    setState(tr("Copying page: %1").arg(page));
    ++d->donePages;
    emit progress(quint32(d->donePages));
}

void CopyTask::closeOutput()
{
    std::shared_ptr<CopyTaskOutput> output = d->outputDocument;
    closeWatcher->setFuture(QtConcurrent::run([output] {
        QString error;
        output->close(&error);
        return error;
    }));
}

void CopyTask::processOutputClosed()
{
    // closeFailed is set before the signal, because reportMissingPages() then keeps the file error
    // as the last text. If the file closes well but page 2 of 1, 2, 3 was left out, the missing
    // list is 2 and the job ends without successfulFinished().
    const QString error = closeWatcher->result();
    if (!error.isEmpty()) {
        d->closeFailed = true;
        setCriticalState(tr("Error saving file: %1").arg(QDir::toNativeSeparators(d->fileName)));
        emit infoChanged(error);
        emit savePageError();
    } else if (!d->missingPages().isEmpty()) {
        emit savePageError();
    } else {
        emit successfulFinished();
    }
}

void CopyTask::reportMissingPages()
{
    if (d->closeFailed)
        return;
    const QList<int> missing = d->missingPages();
    if (!missing.isEmpty())
        setCriticalState(tr("Pages not copied: %1").arg(WebApiConstructor::listToString(missing)));
}
