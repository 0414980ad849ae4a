#ifndef LIRUNDA_SERVICE_DISTANCEDITEMSURLCONTROLLER_H
#define LIRUNDA_SERVICE_DISTANCEDITEMSURLCONTROLLER_H

#include <QHash>
#include <QObject>
#include <QUrl>

class DistancedItems;

// The shopping-cart clients of the process, one per document URL, shared by
// the viewers of that document and counted by them.
class DistancedItemsUrlController : public QObject
{
    Q_OBJECT

public:
    DistancedItemsUrlController() = default;
    // Deletes the clients still held at once.
    ~DistancedItemsUrlController() override;

    // The URL's client, made by createItems when there is none.
    DistancedItems* items(const QUrl& url);
    virtual DistancedItems* createItems(const QUrl& url);
    DistancedItems* itemsRetain(const QUrl& url);
    // The last release deletes the client at once.
    void itemsRelease(const QUrl& url);

    // Deletes every client at once; their requests are aborted. The
    // application calls it before its network manager goes away.
    void clearClients();

private:
    QHash<QUrl, DistancedItems*> clients;
};

DistancedItemsUrlController* GetShoppingCartUrlController();

#endif
