/*
 * Maps each URL to one client, made on first lookup and deleted when a release brings its count to
 * zero or below. A plain lookup through items adds no reference, so its pointer lasts only until
 * the last release or clearClients.
 */
#include "service/DistancedItemsUrlController.h"

#include "service/DistancedItems.h"

#include <utility>

DistancedItemsUrlController::~DistancedItemsUrlController()
{
    clearClients();
}

DistancedItems* DistancedItemsUrlController::items(const QUrl& url)
{
    DistancedItems* client = clients.value(url);
    if (!client) {
        client = createItems(url);
        clients.insert(url, client);
    }
    return client;
}

DistancedItems* DistancedItemsUrlController::createItems(const QUrl& url)
{
    return new DistancedItems(url);
}

DistancedItems* DistancedItemsUrlController::itemsRetain(const QUrl& url)
{
    DistancedItems* client = items(url);
    client->addReference(1);
    return client;
}

void DistancedItemsUrlController::itemsRelease(const QUrl& url)
{
    DistancedItems* client = items(url);
    if (client->addReference(-1) <= 0) {
        // Taken out before the deletion, so that no lookup can return a client being destroyed.
        clients.remove(url);
        delete client;
    }
}

void DistancedItemsUrlController::clearClients()
{
    const QHash<QUrl, DistancedItems*> dropped = std::exchange(clients, {});
    qDeleteAll(dropped);
}

DistancedItemsUrlController* GetShoppingCartUrlController()
{
    static DistancedItemsUrlController global;
    return &global;
}
