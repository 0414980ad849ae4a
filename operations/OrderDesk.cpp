#include "operations/OrderDesk.h"

#include "operations/LongTimeOperationManager.h"
#include "operations/PrintLiteManager.h"

#include <QNetworkReply>
#include <QWidget>

OrderDesk::OrderDesk(LongTimeOperationManager* manager, QWidget* parent)
    : QObject(parent)
    , dialogParent(parent)
    , panel(manager)
    , printQueue(new PrintLiteManager(this))
{
}

OrderDesk::~OrderDesk() = default;

AbstractPrintPerformer* OrderDesk::selectPrintPerformer() { return nullptr; }
QString OrderDesk::documentDescTemplate() { return tr("%1, Pages: %2"); }
QString OrderDesk::documentDescription(const QUrl&, const QList<int>&) { return QString(); }
QString OrderDesk::exposedName() { return QStringLiteral("LirundaOrderDesk"); }
bool OrderDesk::isAcceptedUrl(const QUrl&) { return false; }
void OrderDesk::wire(CommonTask*, LongTimeOperationItem*) {}
void OrderDesk::print(QVariant) {}
void OrderDesk::copy(QVariant) {}
void OrderDesk::download(QVariant) {}
void OrderDesk::executeOrder(QString, QByteArray) {}
void OrderDesk::printPrivate(QUrl, QList<int>) {}
void OrderDesk::copyPrivate(QUrl, QList<int>) {}
void OrderDesk::downloadPrivate(QUrl, QNetworkReply*) {}
void OrderDesk::enqueuePrintTask(QUrl, PrintTask*) {}
void OrderDesk::enqueueCopyTask(QUrl, CopyTask*) {}
void OrderDesk::enqueueOrderTask(OrderTask*) {}
bool OrderDesk::queueRequest(std::function<void()>) { return false; }
void OrderDesk::runPrint(const QUrl&, const QList<int>&) {}
void OrderDesk::runCopy(const QUrl&, const QList<int>&) {}
void OrderDesk::runDownload(const QUrl&, QPointer<QNetworkReply>, bool) {}
void OrderDesk::runOrder(const QString&, const QUrl&) {}
void OrderDesk::refuse(int, const QString&, const QString&, const QString&) {}
