/*
 * Runs the network request behind one bookmark change and reports the outcome from its destructor.
 * Either answer slot schedules the deletion, and the destructor then passes the result to the
 * PageMarkChanger. If the change is destroyed first, it clears the pointer to itself, and the
 * request ends unreported.
 */
#include "service/PageModifyReply.h"

#include "service/DocumentBookmarks.h"
#include "service/PageMarkChanger.h"
#include "service/WebApiConstructor.h"

#include <QNetworkReply>

PageModifyReply::PageModifyReply(PageMarkChanger* change, int page)
    : change(change)
    , page(page)
{
    const QUrl document = change->client()->url();
    if (change->isBookmarked())
        networkReply = WebApiConstructor::addToBookmarks(document, page,
                                                         change->comment.isNull() ? nullptr : &change->comment);
    else
        networkReply = WebApiConstructor::removeFromBookmarks(document, page);
    connect(networkReply, &QNetworkReply::finished, this, &PageModifyReply::handleReplySuccess);
    connect(networkReply, &QNetworkReply::errorOccurred, this, &PageModifyReply::handleReplyFailed);
}

PageModifyReply::~PageModifyReply()
{
    if (change) {
        // The change asks this object for its page number, so its request pointer may be cleared
        // only afterwards. Clearing it keeps the change's destructor from deleting this object
        // again.
        change->removeFromBookmarksHash(success);
        change->request = nullptr;
    }
    // Nothing of the reply may reach this object any more.
    networkReply->disconnect(this);
    // Aborting a running request emits finished, hence the disconnect before it.
    networkReply->abort();
    networkReply->deleteLater();
}

void PageModifyReply::handleReplySuccess()
{
    // Any other finished answer counts, whatever its status.
    if (RemotePageSet::isRefused(networkReply))
        success = false;
    deleteLater();
}

void PageModifyReply::handleReplyFailed()
{
    // A failed request also emits finished, but that slot never sets success back to true, and a
    // second deleteLater() does no harm.
    success = false;
    deleteLater();
}
