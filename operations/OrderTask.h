#ifndef LIRUNDA_OPERATIONS_ORDERTASK_H
#define LIRUNDA_OPERATIONS_ORDERTASK_H

#include "operations/CommonTask.h"

#include <QByteArray>
#include <QPointer>
#include <QQueue>
#include <QString>

class AbstractPrintPerformer;
class LongTimeOperationItem;
class TaskCanvas;

// Runs an order the service has prepared: reads its description ("/json"
// below the order URL) into steps, one per document, gives each step an item
// under the order's own item, and runs the steps strictly one after another
// with print and copy jobs. All print steps share the printer chosen at the
// first of them; each copy step asks for its own file. A step the user
// declines is skipped, and the order then ends with errors.
//
// The description is read as data; only http and https documents are taken,
// and an order larger than maxSteps documents or maxPages pages in one
// document is refused.
class OrderTask : public CommonTask
{
    Q_OBJECT

public:
    static const int maxSteps = 1000;

    OrderTask(const QString& number, const QUrl& url, QObject* parent);
    ~OrderTask() override;

    int type() const override;
    QString number() const { return m_number; }
    void setRootLongTimeItem(LongTimeOperationItem* item);

public slots:
    void start() override;
    void abort() override;

signals:
    void addSubItems(LongTimeOperationItem* rootItem, QQueue<LongTimeOperationItem*> subItems);

protected slots:
    void requestOrderJson();
    void acceptOrderJsonReply();
    void tryStartNext();

protected:
    bool parseOrderJson(const QByteArray& body);
    void generateSubItems();

private:
    // Marks the step skipped and moves on in the next turn.
    void skipStep(LongTimeOperationItem* item, const QString& status);
    void finishOrder();

    QString m_number;
    int stepCount = 0;
    bool allSucceeded = true;
    QQueue<TaskCanvas*> canvases;
    // The panel owns them once announced; it may let them go first.
    QQueue<QPointer<LongTimeOperationItem>> subItems;
    QPointer<CommonTask> currentStep;
    QPointer<LongTimeOperationItem> rootItem;
    QPointer<LongTimeOperationItem> currentItem;
    bool stepStarted = false;
    AbstractPrintPerformer* performer = nullptr;
    // Why the description was refused, when its reading can say more.
    QString descriptionProblem;
    bool ended = false;
};

#endif
