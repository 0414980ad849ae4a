/*
 * Sends one add or remove request and reduces its network signals to a single success flag. The
 * slots only set the flag and schedule deletion; the destructor passes the result to the change,
 * so an error followed by finished is still reported once.
 */
#include "service/DistancedItemsModifyReply.h"

#include "service/DistancedItems.h"
#include "service/DistancedItemsChanger.h"
#include "service/WebApiConstructor.h"

#include <QNetworkReply>

DistancedItemsModifyReply::DistancedItemsModifyReply() = default;

DistancedItemsModifyReply::~DistancedItemsModifyReply()
{
    if (change) {
        change->removeFromBaseDistancedItems(success);
        // The change lives on until its own deferred deletion, and its destructor would otherwise
        // delete this request a second time.
        change->request = nullptr;
    }
    if (networkReply) {
        // Nothing of the reply may reach this object any more.
        networkReply->disconnect(this);
        networkReply->abort();
        networkReply->deleteLater();
    }
}

void DistancedItemsModifyReply::assignValues(DistancedItemsChanger* change, const QList<int>& pages)
{
    this->change = change;
    this->pages = pages;
    success = true;
    const QUrl document = change->client()->url();
    networkReply = change->isMarked() ? WebApiConstructor::addShoppingCartEntry(document, pages)
                                      : WebApiConstructor::removeFromShoppingCartEntry(document, pages);
    connect(networkReply, &QNetworkReply::finished, this, &DistancedItemsModifyReply::handleReplySuccess);
    connect(networkReply, &QNetworkReply::errorOccurred, this, &DistancedItemsModifyReply::handleReplyFailed);
}

// Neither slot raises the flag again, so a finished signal cannot undo an error noted before it.
void DistancedItemsModifyReply::handleReplySuccess()
{
    // Any other finished answer counts, whatever its status.
    if (RemotePageSet::isRefused(networkReply))
        success = false;
    deleteLater();
}

void DistancedItemsModifyReply::handleReplyFailed()
{
    success = false;
    deleteLater();
}
