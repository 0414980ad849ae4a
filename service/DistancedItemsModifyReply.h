#ifndef LIRUNDA_SERVICE_DISTANCEDITEMSMODIFYREPLY_H
#define LIRUNDA_SERVICE_DISTANCEDITEMSMODIFYREPLY_H

#include <QList>
#include <QObject>

class DistancedItemsChanger;
class QNetworkReply;

// The request of one cart change. It decides the outcome and hands it to its
// change when it is destroyed, one turn of the event loop after the answer.
class DistancedItemsModifyReply : public QObject
{
    Q_OBJECT

public:
    DistancedItemsModifyReply();
    ~DistancedItemsModifyReply() override;

    // Keeps the change and the pages, and sends the add or remove request.
    virtual void assignValues(DistancedItemsChanger* change, const QList<int>& pages);

private slots:
    void handleReplySuccess();
    void handleReplyFailed();

private:
    friend class DistancedItemsChanger;

    DistancedItemsChanger* change = nullptr;
    QNetworkReply* networkReply = nullptr;
    bool success = true;
    QList<int> pages;
};

#endif
