/*
 * Turns print, copy, download and order calls into tasks, each paired with an item that shows its
 * state. A call is packed into a closure and put into waitingRequests; scheduleNext() arms one
 * wake-up, and runNext() then takes the front closure and runs it to its end, dialog included,
 * before it arms the next. The flags requestRunning and nextScheduled, shared by these methods,
 * keep two requests from overlapping. Dialogs run nested event loops in which the desk can be
 * destroyed, so the code after them touches members only once a guarded pointer has shown that the
 * desk is still there.
 */
#include "operations/OrderDesk.h"

#include "network/WebPageProxy.h"
#include "operations/CopyTask.h"
#include "operations/DownloadTask.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/LongTimeOperationManager.h"
#include "operations/OperationDialogChooser.h"
#include "operations/OrderDeskBridge.h"
#include "operations/OrderTask.h"
#include "operations/PrintLiteManager.h"
#include "operations/PrintTask.h"
#include "operations/StandardPrintPerformer.h"
#include "operations/taskProperties.h"
#include "platform/JsonLiteralValue.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolProxy.h"

#include <QDir>
#include <QNetworkReply>
#include <QPrinter>
#include <QSharedPointer>
#include <QWidget>

namespace {

// A page number from a script: numbers and numeric texts as JavaScript
// converts them to an unsigned 32-bit number; anything else is 0.
int scriptPageNumber(const QVariant& element)
{
    // A fraction is cut and a negative number wraps: 2.9 gives 2, while -1 becomes 4294967295 and
    // ends as -1 in the int. A boolean falls to the default and gives 0, even for true.
    switch (int(element.type())) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return int(JsonLiteralValue::numberToUint32(element.toDouble()));
    case QMetaType::QString:
        return int(JsonLiteralValue::numberToUint32(JsonLiteralValue::stringToNumber(element.toString())));
    default:
        return 0;
    }
}

// The document of a script's request object, when it has a usable one.
bool scriptDocument(const QVariant& jsonObject, bool withPages, QUrl* url, QList<int>* pages)
{
    if (jsonObject.type() != QVariant::Map)
        return false;
    const QVariantMap request = jsonObject.toMap();
    const QVariant urlValue = request.value(QLatin1String(taskProperties::documentUrl));
    if (urlValue.type() != QVariant::String && urlValue.type() != QVariant::Url)
        return false;
    *url = urlValue.toUrl();
    // A relative address is refused because there is no page here to resolve it against. The
    // scheme is not looked at yet; isAcceptedUrl() does that when the request runs.
    if (!url->isValid() || url->isRelative())
        return false;
    // Downloads leave here, before pages is touched, which is why download() may pass a null
    // pointer for it.
    if (!withPages)
        return true;
    // A missing page entry refuses the request at once. An entry that is not a list passes with
    // pages left empty, and takesPageRequest() drops it later.
    if (!request.contains(QLatin1String(taskProperties::documentPages)))
        return false;
    const QVariant pagesValue = request.value(QLatin1String(taskProperties::documentPages));
    if (pagesValue.type() == QVariant::List) {
        const QVariantList elements = pagesValue.toList();
        pages->reserve(elements.size());
        for (const QVariant& element : elements)
            pages->append(scriptPageNumber(element));
    }
    return true;
}

// The reply a page could not show is released (its page shows no error for
// it): it was cancelled, or it cannot be continued here.
void releaseHandedReply(QNetworkReply* reply)
{
    if (!reply)
        return;
    // One that has finished already says so no more: it goes now.
    if (reply->isFinished()) {
        reply->deleteLater();
        return;
    }
    // The connection has to stand before abort(), which itself emits finished(); made afterwards,
    // it would miss the signal and the reply would stay.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    WebPageProxy::setAbortIgnoreReply(reply);
    reply->abort();
}

} // namespace

OrderDesk::OrderDesk(LongTimeOperationManager* manager, QWidget* parent)
    : QObject(parent)
    , dialogParent(parent)
    , panel(manager)
    , printQueue(new PrintLiteManager(this))
    , bridge(new OrderDeskBridge(this))
{
    // Qt looks argument types up by their spelled name when it queues or invokes a call, so the
    // list type is made known under this one as well.
    qRegisterMetaType<QList<int>>("UList");
}

OrderDesk::~OrderDesk() = default;

AbstractPrintPerformer* OrderDesk::selectPrintPerformer()
{
    // The shared pointer frees the printer when the user cancels; otherwise the performer shares
    // it. The paper settings go in before the dialog, so they are its starting values and not a
    // correction of what the user chose.
    QSharedPointer<QPrinter> printer(new QPrinter(QPrinter::HighResolution));
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    if (!OperationDialogChooser::askPrinter(printer.data()))
        return nullptr;
    return new StandardPrintPerformer(printer);
}

QString OrderDesk::documentDescTemplate()
{
    return tr("%1, Pages: %2");
}

QString OrderDesk::documentDescription(const QUrl& document, const QList<int>& pages)
{
    const QString shown = document.toString(QUrl::RemovePort | QUrl::RemoveQuery | QUrl::RemoveFragment
                                            | QUrl::RemovePassword);
    // Both values go in with a single arg() call. The address may hold percent codes of its own,
    // and a second, chained arg() could take one of those for a place marker.
    return documentDescTemplate().arg(shown, WebApiConstructor::listToString(pages));
}

QString OrderDesk::exposedName()
{
    return QStringLiteral("LirundaOrderDesk");
}

ScriptBridge* OrderDesk::scriptBridge() const
{
    return bridge;
}

QWidget* OrderDesk::dialogParentWidget() const
{
    return dialogParent;
}

bool OrderDesk::isAcceptedUrl(const QUrl& url)
{
    // The host is asked for separately because an address can be valid and absolute and still name
    // none, for instance a scheme followed directly by a path.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

LongTimeOperationItem* OrderDesk::newOperationItem(LongTimeOperationItem::TaskType type, const QString& title,
                                                  quint32 maximum)
{
    auto* item = new LongTimeOperationItem(type, title, nullptr);
    item->setProgressMaximumValue(maximum);
    item->setProgressCurrentValue(0);
    return item;
}

void OrderDesk::wire(CommonTask* task, LongTimeOperationItem* item)
{
    // Null is tolerated for the sake of OrderTask, whose step may begin after its row has gone;
    // such a step runs without reporting to anyone.
    if (!task || !item)
        return;
    // Qt drops these connections when either end is deleted, so an item may go while its task
    // still runs, and a task may go before its item.
    connect(task, &CommonTask::progress, item, &LongTimeOperationItem::setProgressCurrentValue);
    connect(task, &CommonTask::statusChanged, item, &LongTimeOperationItem::setTaskStatus);
    connect(task, &CommonTask::criticalStatusChanged, item, &LongTimeOperationItem::setCriticalTaskStatus);
    connect(task, &CommonTask::infoChanged, item, &LongTimeOperationItem::setTaskInfo);
    connect(task, &CommonTask::finished, item, &LongTimeOperationItem::finishOperation, Qt::QueuedConnection);
    connect(task, &CommonTask::successfulFinished, item, &LongTimeOperationItem::setTaskSuccessfulFinished);
    connect(item, &LongTimeOperationItem::aborted, task, &CommonTask::abort);
}

void OrderDesk::print(QVariant jsonObject)
{
    QUrl url;
    QList<int> pages;
    if (scriptDocument(jsonObject, true, &url, &pages))
        printPrivate(url, pages);
}

void OrderDesk::copy(QVariant jsonObject)
{
    QUrl url;
    QList<int> pages;
    if (scriptDocument(jsonObject, true, &url, &pages))
        copyPrivate(url, pages);
}

void OrderDesk::download(QVariant jsonObject)
{
    QUrl url;
    if (scriptDocument(jsonObject, false, &url, nullptr))
        downloadPrivate(url);
}

void OrderDesk::executeOrder(QString orderNumber, QByteArray OrderUrl)
{
    // The bytes are taken as an already percent-encoded address. Nothing is checked here:
    // OrderTask::requestOrderJson() refuses an unsuitable address, so that the refusal shows in
    // the order's row.
    const QUrl url = QUrl::fromEncoded(OrderUrl);
    queueRequest([this, orderNumber, url] { runOrder(orderNumber, url); });
}

void OrderDesk::printPrivate(QUrl docUrl, QList<int> pages)
{
    // The closure holds copies of the address and the pages, since it runs after this call has
    // returned. The bare this is good for as long as the closure waits, because the queue is a
    // member of the desk.
    queueRequest([this, docUrl, pages] { runPrint(docUrl, pages); });
}

void OrderDesk::copyPrivate(QUrl docUrl, QList<int> pages)
{
    queueRequest([this, docUrl, pages] { runCopy(docUrl, pages); });
}

void OrderDesk::downloadPrivate(QUrl docUrl, QNetworkReply* reply)
{
    // The reply may be deleted while the request waits, which turns the guarded pointer null. The
    // flag beside it keeps "a reply was given and has gone" apart from "none was given"; the two
    // take different ways in runDownload().
    const QPointer<QNetworkReply> handed(reply);
    const bool replyGiven = reply != nullptr;
    // When the queue is full, the empty address fails isAcceptedUrl(), so runDownload() goes
    // straight to its releasing branch and opens no dialog.
    if (!queueRequest([this, docUrl, handed, replyGiven] { runDownload(docUrl, handed, replyGiven); }))
        runDownload(QUrl(), handed, replyGiven); // releases the reply
}

bool OrderDesk::queueRequest(std::function<void()> request)
{
    // The running request has left the deque but still counts: with one running, 31 waiting fill
    // the limit of 32, and the next call is refused.
    if (int(waitingRequests.size()) + (requestRunning ? 1 : 0) >= maxWaitingRequests) {
        qWarning("Order desk: too many requests are waiting; one more was refused");
        return false;
    }
    waitingRequests.push_back(std::move(request));
    scheduleNext();
    return true;
}

void OrderDesk::scheduleNext()
{
    // At most one wake-up is pending at a time. A request added while another runs needs none, as
    // runNext() calls this method again at its end.
    if (requestRunning || nextScheduled || waitingRequests.empty())
        return;
    nextScheduled = true;
    // Never inside a script call or inside another dialog's event loop.
    OperationDialogChooser::whenFree(this, [this] {
        nextScheduled = false;
        runNext();
    });
}

void OrderDesk::runNext()
{
    if (requestRunning || waitingRequests.empty())
        return;
    // Steps of an order open their dialogs outside this queue, so one may be on screen even though
    // no request of the desk is running.
    if (OperationDialogChooser::isAsking()) {
        scheduleNext();
        return;
    }
    // The closure is moved into a local variable because the desk, and the deque with it, may be
    // destroyed during the call; the code being executed must outlive them.
    const std::function<void()> request = std::move(waitingRequests.front());
    waitingRequests.pop_front();
    requestRunning = true;
    const QPointer<OrderDesk> self(this);
    request();
    // With the desk gone, even resetting the flag would write into freed memory.
    if (!self)
        return;
    requestRunning = false;
    scheduleNext();
}

// A page list no document can have is refused where the user sees it.
bool OrderDesk::refuseTooManyPages(LongTimeOperationItem::TaskType type, const QUrl& docUrl, const QList<int>& pages)
{
    // The limit itself is allowed: 100000 pages pass, 100001 are refused.
    if (pages.size() <= maxPages)
        return false;
    LongTimeOperationItem* item = newOperationItem(
        type, docUrl.toString(QUrl::RemovePort | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemovePassword), 1);
    item->setCriticalTaskStatus(tr("Too many pages requested"));
    item->setTaskInfo(tr("%1 pages were asked for; at most %2 are accepted").arg(pages.size()).arg(maxPages));
    // The item is announced before it is ended, so that the panel has the row when it stops. No
    // task is wired to it, hence the direct call of finishOperation().
    emit operationItemReady(item);
    item->finishOperation();
    return true;
}

bool OrderDesk::takesPageRequest(LongTimeOperationItem::TaskType type, const QUrl& docUrl, const QList<int>& pages)
{
    if (pages.isEmpty())
        return false;
    // Requests from the viewer have not been through scriptDocument(), so this check serves both
    // ways in. It comes before the page count, whose refusal adds a row to the panel.
    if (!isAcceptedUrl(docUrl)) {
        qWarning("Order desk: a request for an address that is not http or https was refused");
        return false;
    }
    return !refuseTooManyPages(type, docUrl, pages);
}

void OrderDesk::runPrint(const QUrl& docUrl, const QList<int>& pages)
{
    if (!takesPageRequest(LongTimeOperationItem::Print, docUrl, pages))
        return;
    const QPointer<OrderDesk> self(this);
    AbstractPrintPerformer* performer = selectPrintPerformer();
    // The performer belongs to this method until a task takes it, so it is deleted here when the
    // desk went away during the dialog.
    if (!self) {
        delete performer;
        return;
    }
    if (!performer)
        return;
    auto* task = new PrintTask(docUrl, pages, performer, QString(), this);
    // The back end is the job's alone; it goes when the job has gone.
    connect(task, &CommonTask::finished, performer, &QObject::deleteLater);
    performer->deleteWhenGone(task);
    enqueuePrintTask(docUrl, task);
}

void OrderDesk::enqueuePrintTask(QUrl docUrl, PrintTask* task)
{
    // Title and maximum are both read from the task's own page list, so the progress range is its
    // number of pages.
    LongTimeOperationItem* item = newOperationItem(LongTimeOperationItem::Print,
                                                   documentDescription(docUrl, task->pages()), task->pages().size());
    wire(task, item);
    emit operationItemReady(item);
    // The task is handed to the print queue and not started here, unlike a copy, which
    // enqueueCopyTask() starts itself.
    printQueue->enqueue(task);
}

void OrderDesk::runCopy(const QUrl& docUrl, const QList<int>& pages)
{
    if (!takesPageRequest(LongTimeOperationItem::Copy, docUrl, pages))
        return;
    const QPointer<OrderDesk> self(this);
    const QString fileName = OperationDialogChooser::askSaveFileName(
        dialogParent, tr("Choose file to save"), QStringLiteral("./"), tr("All Files (*.*)"));
    // The guarded pointer is tested first. A cancelled dialog gives an empty name, and the request
    // ends without a row because no item exists yet.
    if (!self || fileName.isEmpty())
        return;
    enqueueCopyTask(docUrl, new CopyTask(docUrl, pages, fileName, QString(), this));
}

void OrderDesk::enqueueCopyTask(QUrl docUrl, CopyTask* task)
{
    LongTimeOperationItem* item = newOperationItem(LongTimeOperationItem::Copy,
                                                   documentDescription(docUrl, task->pages()), task->pages().size());
    item->setTaskInfo(tr("Saving to: %1").arg(QDir::toNativeSeparators(task->fileNameToSave())));
    wire(task, item);
    emit operationItemReady(item);
    task->start();
}

void OrderDesk::runDownload(const QUrl& docUrl, QPointer<QNetworkReply> reply, bool replyGiven)
{
    if (!isAcceptedUrl(docUrl)) {
        releaseHandedReply(reply);
        return;
    }
    const QPointer<OrderDesk> self(this);
    const QString fileName = OperationDialogChooser::askSaveFileName(
        dialogParent, tr("Enter filename to save"), QStringLiteral("./"), tr("Pdf files (*.pdf);;All Files (*.*)"));
    // Cancelling must also let go of a reply handed over with the request, since no task will take
    // it.
    if (!self || fileName.isEmpty()) {
        releaseHandedReply(reply);
        return;
    }
    // A handed-over reply that went away meanwhile ends the download as a
    // network failure.
    WebApiProtocolReply* wrapper = nullptr;
    // Without a handed-over reply the wrapper stays null, and the task requests the document by
    // itself. A wrapper around a null reply is what marks the lost one.
    if (replyGiven)
        wrapper = new WebApiProtocolProxy(reply, reply ? reply->parent() : nullptr);
    auto* task = new DownloadTask(docUrl, fileName, wrapper, this);

    LongTimeOperationItem* item =
        newOperationItem(LongTimeOperationItem::Download, docUrl.path(), quint32(task->maximumProgressValue()));
    item->setTaskStatus(tr("Downloading ... "));
    item->setTaskInfo(tr("Saving to: %1").arg(QDir::toNativeSeparators(fileName)));
    wire(task, item);
    connect(task, &CommonTask::finished, task, &QObject::deleteLater);
    emit operationItemReady(item);
}

void OrderDesk::runOrder(const QString& number, const QUrl& orderUrl)
{
    auto* task = new OrderTask(number, orderUrl, this);
    // The steps are announced through this signal once the description has been read, so the
    // connection is made before the task starts.
    if (panel)
        connect(task, &OrderTask::addSubItems, panel.data(), &LongTimeOperationManager::addLongTimeOperationSubTree);
    enqueueOrderTask(task);
}

void OrderDesk::enqueueOrderTask(OrderTask* task)
{
    // The maximum of 1 only holds until the number of steps is known;
    // OrderTask::generateSubItems() then replaces it.
    LongTimeOperationItem* item = newOperationItem(LongTimeOperationItem::Order, task->number(), 1);
    wire(task, item);
    connect(task, &CommonTask::finished, task, &QObject::deleteLater);
    // This has to come before start(): an order that finds no root item when its description
    // arrives aborts itself.
    task->setRootLongTimeItem(item);
    emit operationItemReady(item);
    task->start();
}
