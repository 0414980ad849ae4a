/*
 * Keeps the bookmarked pages of one document and sends the user's changes to them. Loading goes
 * through RemotePageSet, for which the overrides here send the request, enter one list object and
 * report the result. A settled bookmark maps to null, a page being changed to its PageMarkChanger,
 * which later writes the outcome into the same map.
 */
#include "service/DocumentBookmarks.h"

#include "platform/JsonLiteralValue.h"
#include "service/PageMarkChanger.h"
#include "service/WebApiConstructor.h"

#include <QNetworkReply>

#include <utility>

DocumentBookmarks::DocumentBookmarks(const QUrl& url)
    : RemotePageSet(url)
{
}

DocumentBookmarks::~DocumentBookmarks()
{
    // Each change points back to this object, so the changes must go while the map still exists.
    clearPages();
    abandonListRequest();
}

bool DocumentBookmarks::queryBookmarksSuccess()
{
    return queryList();
}

bool DocumentBookmarks::queryBookmarksFailed()
{
    return queryListFailed();
}

void DocumentBookmarks::hackSendedSuccess()
{
    markLoaded();
}

bool DocumentBookmarks::isPageMarked(int page) const
{
    const auto it = pages.constFind(page);
    // An absent page is unmarked and null means marked. While page 5 is being deleted, its change
    // holds the state false, so it already reads as unmarked.
    return it != pages.constEnd() && (!it.value() || it.value()->isBookmarked());
}

bool DocumentBookmarks::isPageMarkInProgress(int page) const
{
    return pages.value(page) != nullptr;
}

void DocumentBookmarks::setPageBookmark(int page, bool state, const QString* comment)
{
    if (isPageMarkInProgress(page) || isPageMarked(page) == state)
        return;
    auto* change = new PageMarkChanger(this, page, state, comment);
    connect(change, &PageMarkChanger::notifyBookmarkFailed, this, &DocumentBookmarks::bookmarkChangeFailedOnDocument);
    connect(change, &PageMarkChanger::notifyBookmarkSuccess, this, &DocumentBookmarks::bookmarkChangeSuccessOnDocument);
    // This overwrites the null entry of a page being unmarked; removeFromBookmarksHash() puts it
    // back if the request fails.
    pages.insert(page, change);
}

void DocumentBookmarks::clearPages()
{
    // Taken out first: dropping a change must not meet a map half cleared.
    const QHash<int, PageMarkChanger*> dropped = std::exchange(pages, {});
    // The changes have no QObject parent, so this loop is what frees those still running.
    for (PageMarkChanger* change : dropped)
        delete change;
}

void DocumentBookmarks::handleRecieveBookmarks()
{
    listAnswerArrived();
}

void DocumentBookmarks::handleRequestBookmarksFail()
{
    listRequestFailed();
}

QNetworkReply* DocumentBookmarks::sendListRequest()
{
    return WebApiConstructor::requestDocumentPageBookmarks(url());
}

void DocumentBookmarks::connectListReply(QNetworkReply* reply)
{
    connect(reply, &QNetworkReply::finished, this, &DocumentBookmarks::handleRecieveBookmarks);
    connect(reply, &QNetworkReply::errorOccurred, this, &DocumentBookmarks::handleRequestBookmarksFail);
}

void DocumentBookmarks::enterListObject(const JsonLiteralValue& object)
{
    const QString member = QStringLiteral("PageNumber");
    if (object.contains(member))
        pages.insert(object.value(member).toInt32(), nullptr);
}

void DocumentBookmarks::reportQuery(bool success)
{
    if (success)
        emit queryBookmarksSuccessOnDocument();
    else
        emit queryBookmarksFailedOnDocument();
}
