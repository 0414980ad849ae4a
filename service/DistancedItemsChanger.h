#ifndef LIRUNDA_SERVICE_DISTANCEDITEMSCHANGER_H
#define LIRUNDA_SERVICE_DISTANCEDITEMSCHANGER_H

#include <QList>
#include <QObject>
#include <QString>

class DistancedItems;
class DistancedItemsModifyReply;

// One user change of the cart marks of a list of pages. Every page-map entry
// of its pages holds it (counted by addRef/decRef); when the last entry lets
// go before the answer, the change goes at once and takes its request with it.
class DistancedItemsChanger : public QObject
{
    Q_OBJECT

public:
    // Sends the add or remove request for the pages at once. The comment is
    // kept but no request carries it.
    DistancedItemsChanger(DistancedItems* client, const QList<int>& pages, bool state, const QString* comment);
    // A change still waiting for its request is dropped: the request is
    // aborted at once and reports nothing.
    ~DistancedItemsChanger() override;

    virtual DistancedItemsModifyReply* createModifyReply(DistancedItemsChanger* change, const QList<int>& pages);

    DistancedItemsChanger* addRef();
    // The last reference deletes the change at once.
    void decRef();

    // The requested state: true puts the pages into the cart.
    bool isMarked() const { return requestedState; }
    DistancedItems* client() const { return items; }

    // Applies the request's outcome to the page map, then reports it once
    // per page.
    void removeFromBaseDistancedItems(bool success);

signals:
    void notifyModifyFailed(int page, bool newState);
    void notifyModifySuccess(int page, bool newState);

private:
    friend class DistancedItemsModifyReply;

    int referenceCount = 0;
    DistancedItems* items;
    DistancedItemsModifyReply* request = nullptr;
    QString comment;
    bool requestedState;
    // Pages that had the requested mark already: a failure leaves them so.
    QList<int> unchangedPages;
};

#endif
