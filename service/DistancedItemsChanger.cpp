/*
 * Carries a change from its request to the page map. The constructor sends the request, whose
 * destructor calls back with the outcome, and the change then deletes itself through the event
 * loop. If the map lets go first, the reference count ends the change instead.
 */
#include "service/DistancedItemsChanger.h"

#include "service/DistancedItems.h"
#include "service/DistancedItemsModifyReply.h"

DistancedItemsChanger::DistancedItemsChanger(DistancedItems* client, const QList<int>& pages, bool state,
                                             const QString* comment)
    : items(client)
    , comment(comment ? *comment : QString())
    , requestedState(state)
{
    for (int page : pages) {
        if (client->isPageMarked(page) == state)
            unchangedPages.append(page);
    }
    request = createModifyReply(this, pages);
}

DistancedItemsChanger::~DistancedItemsChanger()
{
    if (DistancedItemsModifyReply* pending = request) {
        request = nullptr;
        // Without this the request's destructor would call back into a change that is being
        // destroyed.
        pending->change = nullptr;
        delete pending;
    }
}

DistancedItemsModifyReply* DistancedItemsChanger::createModifyReply(DistancedItemsChanger* change,
                                                                    const QList<int>& pages)
{
    auto* reply = new DistancedItemsModifyReply;
    reply->assignValues(change, pages);
    return reply;
}

DistancedItemsChanger* DistancedItemsChanger::addRef()
{
    ++referenceCount;
    return this;
}

void DistancedItemsChanger::decRef()
{
    if (--referenceCount <= 0)
        delete this;
}

void DistancedItemsChanger::removeFromBaseDistancedItems(bool success)
{
    // The pages are known to the request only.
    if (!request)
        return;
    const QList<int> pages = request->pages;
    for (int page : pages) {
        // For pages 3 and 4 with state true and 3 unchanged, a failure keeps 3 in the map and
        // removes 4.
        const bool marked = success || unchangedPages.contains(page) ? requestedState : !requestedState;
        if (marked)
            items->pages.insert(page, nullptr);
        else
            items->pages.remove(page);
    }
    // The loop above replaced the counted entries without decRef, so deletion is scheduled here,
    // deferred because the signals below still need this object.
    deleteLater();
    for (int page : pages) {
        if (success)
            emit notifyModifySuccess(page, requestedState);
        else
            emit notifyModifyFailed(page, requestedState);
    }
}
