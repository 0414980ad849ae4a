#ifndef LIRUNDA_SERVICE_PAGEMARKCHANGER_H
#define LIRUNDA_SERVICE_PAGEMARKCHANGER_H

#include <QObject>
#include <QString>

class DocumentBookmarks;
class PageModifyReply;

// One user change of one page's bookmark. It sits in its client's page map
// while its request runs, and applies the outcome to the map when the
// request reports back.
class PageMarkChanger : public QObject
{
    Q_OBJECT

public:
    // Sends the add or delete request at once. A null comment adds none.
    PageMarkChanger(DocumentBookmarks* client, int page, bool state, const QString* comment);
    // A change still waiting for its request is dropped: the request is
    // aborted at once and reports nothing.
    ~PageMarkChanger() override;

    // The requested state: true adds the bookmark, false deletes it.
    bool isBookmarked() const { return requestedState; }
    DocumentBookmarks* client() const { return bookmarks; }

    // Applies the request's outcome to the page map, then reports it.
    void removeFromBookmarksHash(bool success);

signals:
    void notifyBookmarkFailed(int page, bool newState);
    void notifyBookmarkSuccess(int page, bool newState);

private:
    friend class PageModifyReply;

    DocumentBookmarks* bookmarks;
    PageModifyReply* request = nullptr;
    QString comment;
    bool requestedState;
};

#endif
