#ifndef LIRUNDA_SERVICE_FAVORITESCLIENTAPI_H
#define LIRUNDA_SERVICE_FAVORITESCLIENTAPI_H

#include <QHash>
#include <QObject>
#include <QUrl>

class DocumentBookmarks;

// The bookmark clients of the process, one per document URL, shared by the
// viewers of that document and counted by them.
class FavoritesClientAPI : public QObject
{
    Q_OBJECT

public:
    FavoritesClientAPI() = default;
    // Clients still held go with the next turn of the event loop.
    ~FavoritesClientAPI() override;

    // The URL's client, made when there is none (held by nobody yet).
    DocumentBookmarks* bookmarks(const QUrl& url);
    DocumentBookmarks* bookmarksRetain(const QUrl& url);
    // The last release deletes the client at once.
    void bookmarksRelease(const QUrl& url);

    // Deletes every client at once; their requests are aborted. The
    // application calls it before its network manager goes away.
    void clearClients();

private:
    QHash<QUrl, DocumentBookmarks*> clients;
};

FavoritesClientAPI* GetFavoritesClientAPI();

#endif
