#ifndef LIRUNDA_OPERATIONS_ORDERDESK_H
#define LIRUNDA_OPERATIONS_ORDERDESK_H

#include "operations/LongTimeOperationItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <deque>
#include <functional>

class AbstractPrintPerformer;
class CommonTask;
class CopyTask;
class LongTimeOperationManager;
class OrderDeskBridge;
class OrderTask;
class PrintLiteManager;
class PrintTask;
class QNetworkReply;
class QWidget;
class ScriptBridge;

// Where print, copy, download and order operations begin. The main window
// builds one and hands it to every web tab and, through the plug-in factory,
// to every document viewer. Page scripts never see the desk: they get its
// scriptBridge() under exposedName().
//
// For each request the desk asks the user for what is missing (a printer or
// a file), creates the task and its operation item, wires them, announces
// the item with operationItemReady() and starts the task. The item belongs
// to whoever takes it from that signal (the operations panel).
//
// Each public slot only checks and queues its request and returns: the
// dialogs run from the event loop, never inside a script call, and one at a
// time (a request starts only once the dialog before it has closed). Only
// http and https documents are accepted; a request for more pages than any
// document has is refused with a status text in the panel.
class OrderDesk : public QObject
{
    Q_OBJECT

public:
    // No document has more pages than this; a longer page list is refused.
    static const int maxPages = 100000;
    // Requests waiting or running their dialog; further calls are refused.
    static const int maxWaitingRequests = 32;

    // The panel receives the steps of every order; it may be null.
    OrderDesk(LongTimeOperationManager* manager, QWidget* parent);
    ~OrderDesk() override;

    // The print dialog: a new back end for the printer chosen, or null when
    // the user cancelled. The caller owns the back end.
    static AbstractPrintPerformer* selectPrintPerformer();
    // "%1, Pages: %2": the title of print and copy items.
    static QString documentDescTemplate();
    // The title of a print or copy item: the document without port, query,
    // fragment and password, and the page range text.
    static QString documentDescription(const QUrl& document, const QList<int>& pages);
    // The name under which page scripts find scriptBridge(): "LirundaOrderDesk".
    static QString exposedName();
    // What page scripts are given: the four script calls and nothing else.
    ScriptBridge* scriptBridge() const;
    // The window the desk's dialogs belong to; null once it has gone.
    QWidget* dialogParentWidget() const;
    // Whether a document or order address may be taken: valid, absolute,
    // http or https.
    static bool isAcceptedUrl(const QUrl& url);
    // A new operation item, not yet announced: its kind and title, the
    // progress maximum, and progress 0.
    static LongTimeOperationItem* newOperationItem(LongTimeOperationItem::TaskType type, const QString& title,
                                                   quint32 maximum);
    // The seven connections between a task and its item: the task's reports
    // to the item's slots (its end queued, so that a success reported with
    // it is recorded first), and the item's abort to the task.
    static void wire(CommonTask* task, LongTimeOperationItem* item);

public slots:
    // Page scripts, through scriptBridge(): {url: "...", pages: [1, 2]}; a
    // call with an argument that does not fit is ignored.
    void print(QVariant jsonObject);
    void copy(QVariant jsonObject);
    // {url: "..."}
    void download(QVariant jsonObject);
    void executeOrder(QString orderNumber, QByteArray OrderUrl);

    // The viewer and the web tab (the reply its page cannot show, handed
    // over with its ownership; null: the desk requests the document).
    void printPrivate(QUrl docUrl, QList<int> pages);
    void copyPrivate(QUrl docUrl, QList<int> pages);
    void downloadPrivate(QUrl docUrl, QNetworkReply* reply = nullptr);

signals:
    // A new operation, wired to its task, before the task starts.
    void operationItemReady(LongTimeOperationItem* item);

protected:
    void enqueuePrintTask(QUrl docUrl, PrintTask* task);
    void enqueueCopyTask(QUrl docUrl, CopyTask* task);
    void enqueueOrderTask(OrderTask* task);

private:
    // Runs a request in a later turn of the event loop, after those before
    // it, unless too many wait.
    bool queueRequest(std::function<void()> request);
    // Starts the next request once none runs and no dialog is open.
    void scheduleNext();
    void runNext();
    void runPrint(const QUrl& docUrl, const QList<int>& pages);
    void runCopy(const QUrl& docUrl, const QList<int>& pages);
    void runDownload(const QUrl& docUrl, QPointer<QNetworkReply> reply, bool replyGiven);
    void runOrder(const QString& number, const QUrl& orderUrl);
    // Whether a print or copy request goes on to its dialog: pages given, an
    // http or https document, and no more pages than a document can have.
    bool takesPageRequest(LongTimeOperationItem::TaskType type, const QUrl& docUrl, const QList<int>& pages);
    // Announces a page list longer than any document as a stopped, failed
    // operation; true when it was refused.
    bool refuseTooManyPages(LongTimeOperationItem::TaskType type, const QUrl& docUrl, const QList<int>& pages);

    QPointer<QWidget> dialogParent;
    QPointer<LongTimeOperationManager> panel;
    PrintLiteManager* printQueue;
    OrderDeskBridge* bridge;
    std::deque<std::function<void()>> waitingRequests;
    bool requestRunning = false;
    bool nextScheduled = false;
};

#endif
