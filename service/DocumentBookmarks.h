#ifndef LIRUNDA_SERVICE_DOCUMENTBOOKMARKS_H
#define LIRUNDA_SERVICE_DOCUMENTBOOKMARKS_H

#include "service/RemotePageSet.h"

#include <QHash>

class PageMarkChanger;

// The bookmarked pages of one document as the bookmark service holds them,
// shared by every viewer of the document (see FavoritesClientAPI). The page
// map holds every bookmarked page; a page whose value is not null has a
// change in flight and shows the state that change asks for.
class DocumentBookmarks : public RemotePageSet
{
    Q_OBJECT

public:
    explicit DocumentBookmarks(const QUrl& url);
    ~DocumentBookmarks() override;

    // True when the list is loaded; otherwise starts loading it (unless it
    // is loading) and returns false.
    bool queryBookmarksSuccess();
    // True after a failed load; starts loading when nothing was loaded.
    bool queryBookmarksFailed();
    // Declares the list loaded without asking the service.
    void hackSendedSuccess();

    bool isPageMarked(int page) const;
    bool isPageMarkInProgress(int page) const;
    // Adds (state true) or deletes the page's bookmark, with an optional
    // comment. Ignored while a change of the page is in flight, or when the
    // page already has that state.
    void setPageBookmark(int page, bool state, const QString* comment);

    void clearPages() override;

signals:
    void queryBookmarksSuccessOnDocument();
    void queryBookmarksFailedOnDocument();
    void bookmarkChangeFailedOnDocument(int pageNumber, bool newState);
    void bookmarkChangeSuccessOnDocument(int pageNumber, bool newState);

private slots:
    void handleRecieveBookmarks();
    void handleRequestBookmarksFail();

private:
    friend class PageMarkChanger;

    QNetworkReply* sendListRequest() override;
    void connectListReply(QNetworkReply* reply) override;
    void enterListObject(const JsonLiteralValue& object) override;
    void reportQuery(bool success) override;

    QHash<int, PageMarkChanger*> pages;
};

#endif
