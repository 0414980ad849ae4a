/*
 * Hands out one shared DocumentBookmarks per URL and deletes it when the count its viewers keep
 * falls to zero.
 */
#include "service/FavoritesClientAPI.h"

#include "service/DocumentBookmarks.h"

#include <utility>

FavoritesClientAPI::~FavoritesClientAPI()
{
    for (DocumentBookmarks* client : qAsConst(clients))
        client->deleteLater();
}

DocumentBookmarks* FavoritesClientAPI::bookmarks(const QUrl& url)
{
    // operator[] enters a null pointer for an unknown URL; through the reference the new client
    // fills that same entry.
    DocumentBookmarks*& client = clients[url];
    if (!client)
        client = new DocumentBookmarks(url);
    return client;
}

DocumentBookmarks* FavoritesClientAPI::bookmarksRetain(const QUrl& url)
{
    DocumentBookmarks* client = bookmarks(url);
    client->addReference(1);
    return client;
}

void FavoritesClientAPI::bookmarksRelease(const QUrl& url)
{
    DocumentBookmarks* client = bookmarks(url);
    if (client->addReference(-1) <= 0) {
        // The entry goes before the client, so no lookup can return a deleted one.
        clients.remove(url);
        delete client;
    }
}

void FavoritesClientAPI::clearClients()
{
    const QHash<QUrl, DocumentBookmarks*> dropped = std::exchange(clients, {});
    qDeleteAll(dropped);
}

FavoritesClientAPI* GetFavoritesClientAPI()
{
    static FavoritesClientAPI globalAPI;
    return &globalAPI;
}
