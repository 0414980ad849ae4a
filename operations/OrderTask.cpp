/*
 * Fetches the JSON description of an order, turns its documents into print or copy steps and runs
 * these one after another. After the request and its possible retries, parseOrderJson() fills
 * canvases and generateSubItems() creates a matching item for each; tryStartNext() then takes the
 * front pair and is entered again when that step's task has been destroyed or the step was
 * skipped. The two queues run in parallel and must be shortened together. The flag ended is set by
 * finishOrder() or abort(), and callbacks that arrive later check it, so finished() is announced
 * once.
 */
#include "operations/OrderTask.h"

#include "operations/AbstractPrintPerformer.h"
#include "operations/CopyTask.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/OperationDialogChooser.h"
#include "operations/OrderDesk.h"
#include "operations/PrintTask.h"
#include "operations/TaskCanvas.h"
#include "operations/taskProperties.h"
#include "platform/JsonLiteralReader.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

JsonLiteralValue member(const JsonLiteralValue& object, const char* key)
{
    return object.value(QLatin1String(key));
}

} // namespace

OrderTask::OrderTask(const QString& number, const QUrl& url, QObject* parent)
    : CommonTask(url, parent)
    , m_number(number)
{
}

OrderTask::~OrderTask()
{
    releaseReply(reply);
    // A step still ending (the order was aborted) finishes on its own, and
    // the order's printer goes with it.
    if (CommonTask* step = currentStep.data()) {
        // The order would delete the step as its child, so the step moves to the order's own
        // parent. The printer goes along and the member is cleared, which keeps the end of this
        // destructor from deleting a printer still in use.
        disconnect(step, nullptr, this, nullptr);
        step->setParent(parent());
        if (performer) {
            performer->deleteWhenGone(step);
            performer = nullptr;
        }
    }
    for (TaskCanvas* canvas : qAsConst(canvases))
        canvas->deleteLater();
    canvases.clear();
    // The items are not deleted here: they were handed out with addSubItems(), and this queue only
    // refers to them.
    subItems.clear();
    if (performer)
        performer->deleteLater();
}

int OrderTask::type() const
{
    return 3;
}

void OrderTask::setRootLongTimeItem(LongTimeOperationItem* item)
{
    rootItem = item;
}

void OrderTask::start()
{
    // Posting the request lets the caller of start() finish first, so a refused address is
    // reported from the event loop and not from inside that call.
    QTimer::singleShot(0, this, &OrderTask::requestOrderJson);
}

void OrderTask::requestOrderJson()
{
    // The order may have been aborted while this call was pending, at the start or during the
    // delay of a retry. A reply still held means a request is already under way.
    if (ended || reply)
        return;
    if (!OrderDesk::isAcceptedUrl(url)) {
        // State and text are sent before abort(), because abort() announces the end, upon which
        // the desk has the task deleted.
        setCriticalState(tr("Network error"));
        emit infoChanged(tr("Only http and https addresses are accepted"));
        abort();
        return;
    }
    reply = WebApiConstructor::orderAsJsonReply(url);
    if (!reply) {
        notifyAboutNetworkError(nullptr);
        abort();
        return;
    }
    connect(reply->signalEmmiter(), &WebApiProtocolReply::finished, this, &OrderTask::acceptOrderJsonReply);
}

void OrderTask::acceptOrderJsonReply()
{
    if (!reply || ended)
        return;
    // A failed call announces its end more than once; one is enough.
    disconnect(reply->signalEmmiter(), nullptr, this, nullptr);
    // The body is read from this inner reply, so its absence counts as a failure even when no
    // error code is set.
    QNetworkReply* source = reply->originalReply();
    const QNetworkReply::NetworkError code = reply->error();
    if (code != QNetworkReply::NoError || !source) {
        if (source && takeRetry(code)) {
            // The old reply has to be let go before the retry, since requestOrderJson() returns at
            // once while one is held.
            releaseReply(reply);
            QTimer::singleShot(retryDelayMs, this, &OrderTask::requestOrderJson);
            return;
        }
        // The report comes before the release because it still needs the network reply.
        notifyAboutNetworkError(source);
        releaseReply(reply);
        abort();
        return;
    }

    retryCount = 0;
    setState(tr("Initializing..."));
    // The reader refuses longer texts anyway; do not copy them first.
    const QByteArray body = source->bytesAvailable() <= JsonLiteralReader::defaultMaxLength ? source->readAll()
                                                                                            : QByteArray();
    releaseReply(reply);
    if (!parseOrderJson(body)) {
        setCriticalState(tr("Parsing order data error"));
        if (!descriptionProblem.isEmpty())
            emit infoChanged(descriptionProblem);
        abort();
        return;
    }
    generateSubItems();
    // generateSubItems() may have aborted the order, in which case no step may be scheduled.
    if (ended)
        return;
    // The total is kept because canvases shrinks as steps begin; positions and the final progress
    // are worked out from it.
    stepCount = canvases.size();
    QTimer::singleShot(0, this, &OrderTask::tryStartNext);
}

bool OrderTask::parseOrderJson(const QByteArray& body)
{
    const JsonLiteralValue order = JsonLiteralReader::read(body);
    if (!order.isObject())
        return false;
    // The order number merely has to be present: its value is not compared with the number this
    // task was given.
    if (member(order, taskProperties::orderNumber).isUndefined()
        || member(order, taskProperties::operationType).isUndefined()
        || member(order, taskProperties::customerHash).isUndefined())
        return false;
    const QString customerHash = member(order, taskProperties::customerHash).toString();

    const QString operation = member(order, taskProperties::operationType).toString().toLower();
    TaskType kind;
    if (operation == QLatin1String(taskProperties::orderPrintTask))
        kind = TaskTypePrint;
    else if (operation == QLatin1String(taskProperties::orderCopyTask))
        kind = TaskTypeCopy;
    else
        return false;

    const JsonLiteralValue documents = member(order, taskProperties::documentList);
    if (!documents.isArray())
        return false;
    for (int i = 0; i < documents.size(); ++i) {
        const JsonLiteralValue document = documents.at(i);
        // An entry that is no object is passed over, whereas an object without address or pages
        // refuses the whole order.
        if (!document.isObject())
            continue;
        const JsonLiteralValue urlValue = member(document, taskProperties::documentUrl);
        const JsonLiteralValue pagesValue = member(document, taskProperties::documentPages);
        if (urlValue.isUndefined() || pagesValue.isUndefined())
            return false;
        const QUrl documentUrl(urlValue.toString());
        if (!documentUrl.isValid() || pagesValue.size() == 0)
            return false;
        if (!OrderDesk::isAcceptedUrl(documentUrl)) {
            // The position counts from 1 and includes entries passed over: with a bare number
            // first, the object after it is document 2.
            descriptionProblem = tr("Document %1: only http and https addresses are accepted").arg(i + 1);
            return false;
        }
        if (pagesValue.size() > OrderDesk::maxPages) {
            descriptionProblem = tr("Document %1 asks for %2 pages; at most %3 are accepted")
                                     .arg(i + 1)
                                     .arg(pagesValue.size())
                                     .arg(OrderDesk::maxPages);
            return false;
        }
        // Tested before adding, so exactly maxSteps documents are accepted. Steps queued before a
        // refusal stay in canvases until the destructor releases them.
        if (canvases.size() == maxSteps) {
            descriptionProblem = tr("The order holds more than %1 documents").arg(maxSteps);
            return false;
        }
        QList<int> pages;
        pages.reserve(pagesValue.size());
        for (const JsonLiteralValue& page : pagesValue.elements())
            pages.append(page.toInt32());
        canvases.enqueue(new TaskCanvas(documentUrl, kind, pages, customerHash));
    }
    // A list that is empty, or holds nothing but entries passed over, is no usable order.
    return !canvases.isEmpty();
}

void OrderTask::generateSubItems()
{
    // The order's row has gone or stopped before its description came: no
    // one would see its steps, nor could stop them.
    if (!rootItem || rootItem->isStopped()) {
        abort();
        return;
    }
    QQueue<LongTimeOperationItem*> announced;
    for (TaskCanvas* canvas : qAsConst(canvases)) {
        LongTimeOperationItem* item = OrderDesk::newOperationItem(
            canvas->type() == TaskTypePrint ? LongTimeOperationItem::Print : LongTimeOperationItem::Copy,
            OrderDesk::documentDescription(canvas->documentUrl(), canvas->pages()), canvas->pages().size());
        item->setTaskStatus(tr("Pending..."));
        subItems.enqueue(item);
        announced.enqueue(item);
    }
    // The root item counts steps and not pages: an order of three documents runs from 0 to 3.
    rootItem->setProgressMaximumValue(unsigned(announced.size()));
    rootItem->setProgressCurrentValue(0);
    emit addSubItems(rootItem, announced);
}

void OrderTask::tryStartNext()
{
    if (ended)
        return;
    // A step whose item has gone cannot say it succeeded.
    if (stepStarted && (!currentItem || currentItem->isFailed()))
        allSucceeded = false;
    // This follows the judgement of the previous step, so that a failure of the last one still
    // reaches finishOrder().
    if (canvases.isEmpty()) {
        finishOrder();
        return;
    }

    TaskCanvas* canvas = canvases.head();
    // Operation dialogs open one at a time: a step that asks the user waits
    // until the dialog on screen has closed.
    if ((canvas->type() != TaskTypePrint || !performer) && OperationDialogChooser::isAsking()) {
        OperationDialogChooser::whenFree(this, [this] { tryStartNext(); });
        return;
    }
    // With three steps and three still queued this gives 3 - 3 + 1 = 1; with one left it gives 3.
    // The progress sent below is one less, the number of steps already dealt with.
    const int position = stepCount - canvases.size() + 1;
    stepStarted = true;
    currentItem = subItems.isEmpty() ? nullptr : subItems.head().data();
    setState(tr("Prepare for executing next task"));
    emit progress(quint32(position - 1));

    // The dialogs run nested event loops: the order may be aborted or gone
    // when they return. The step stays queued until then, so that it goes
    // with the order.
    const QPointer<OrderTask> self(this);
    CommonTask* step = nullptr;
    if (canvas->type() == TaskTypePrint) {
        // The printer is asked for once and kept for the later print steps. After a cancelled
        // dialog the member stays null, so the next print step asks again.
        if (!performer) {
            AbstractPrintPerformer* chosen = OrderDesk::selectPrintPerformer();
            if (!self || ended) {
                delete chosen;
                return;
            }
            performer = chosen;
        }
        if (!performer) {
            canvases.dequeue()->deleteLater();
            subItems.dequeue();
            skipStep(currentItem, tr("Printer is not selected"));
            return;
        }
        step = new PrintTask(canvas->documentUrl(), canvas->pages(), performer, canvas->customerHash(), this);
    } else {
        // Over the window, where the user looks, and gone with it.
        const auto* desk = qobject_cast<OrderDesk*>(parent());
        const QString fileName = OperationDialogChooser::askSaveFileName(
            desk ? desk->dialogParentWidget() : nullptr, tr("Choose file to save"), QStringLiteral("./"),
            tr("All Files (*.*)"));
        // The guarded pointer comes first, since reading ended would touch a destroyed order.
        if (!self || ended)
            return;
        if (fileName.isEmpty()) {
            canvases.dequeue()->deleteLater();
            subItems.dequeue();
            skipStep(currentItem, tr("Filename is not entered"));
            return;
        }
        step = new CopyTask(canvas->documentUrl(), canvas->pages(), fileName, canvas->customerHash(), this);
    }
    // The canvas is let go only now, after the new task has been given its address, pages and
    // hash.
    canvases.dequeue()->deleteLater();
    subItems.dequeue();

    OrderDesk::wire(step, currentItem);
    currentStep = step;
    setState(tr("Executing %1 from %2 tasks").arg(position).arg(stepCount));
    // The next step begins once this one's task is gone, and not inside its
    // destructor.
    connect(step, &QObject::destroyed, this, &OrderTask::tryStartNext, Qt::QueuedConnection);
    step->start();
}

void OrderTask::skipStep(LongTimeOperationItem* item, const QString& status)
{
    if (item)
        item->setCriticalTaskStatus(status);
    // The next step is posted and not called directly, so a run of skipped steps does not nest
    // calls. The failed status set above is what tryStartNext() then reads to mark the order as
    // not fully successful.
    QTimer::singleShot(0, this, &OrderTask::tryStartNext);
}

void OrderTask::finishOrder()
{
    if (allSucceeded) {
        setState(tr("Successfuly finished"));
        emit successfulFinished();
    } else {
        setCriticalState(tr("Finished with errors. Unfold item for details"));
    }
    // The bar is filled even after failures, because it counts steps dealt with and not successes.
    emit progress(quint32(stepCount));
    // Set before the signal, so that an abort() called by a receiver does nothing.
    ended = true;
    emit finished();
}

void OrderTask::abort()
{
    if (ended)
        return;
    // Set first, so that whatever the calls below trigger finds the order already ended and starts
    // nothing.
    ended = true;
    releaseReply(reply);
    if (CommonTask* step = currentStep.data()) {
        // Without this, the destruction of the aborted step would call for the next one. The step
        // ends in its own time, and the destructor looks after it if it outlives the order.
        disconnect(step, &QObject::destroyed, this, &OrderTask::tryStartNext);
        step->abort();
    }
    emit finished();
}
