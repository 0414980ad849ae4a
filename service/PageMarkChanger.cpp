#include "service/PageMarkChanger.h"

#include "service/DocumentBookmarks.h"
#include "service/PageModifyReply.h"

PageMarkChanger::PageMarkChanger(DocumentBookmarks* client, int page, bool state, const QString* comment)
    : bookmarks(client)
    , comment(comment ? *comment : QString())
    , requestedState(state)
{
    request = new PageModifyReply(this, page);
}

PageMarkChanger::~PageMarkChanger()
{
    if (PageModifyReply* pending = request) {
        request = nullptr;
        pending->change = nullptr;
        delete pending;
    }
}

void PageMarkChanger::removeFromBookmarksHash(bool success)
{
    // The page is known to the request only.
    if (!request)
        return;
    const int page = request->Page();
    // On failure the page goes back to the opposite of what was asked.
    const bool marked = success ? requestedState : !requestedState;
    if (marked)
        bookmarks->pages.insert(page, nullptr);
    else
        bookmarks->pages.remove(page);
    deleteLater();
    if (success)
        emit notifyBookmarkSuccess(page, requestedState);
    else
        emit notifyBookmarkFailed(page, requestedState);
}
