/*
 * Keeps one hash of the document's cart pages, where a null value means in the cart and settled,
 * and a pointer means a change still under way. The base class fetches the list and hands it back
 * through the overridden hooks, which fill the hash. setPageMark enters a change for its pages,
 * and that change later rewrites those entries itself through friend access, before its signals
 * are passed on to the viewers.
 */
#include "service/DistancedItems.h"

#include "platform/JsonLiteralValue.h"
#include "service/DistancedItemsChanger.h"
#include "service/WebApiConstructor.h"

#include <QNetworkReply>

#include <utility>

DistancedItems::DistancedItems(const QUrl& url)
    : RemotePageSet(url)
{
}

DistancedItems::~DistancedItems()
{
    clearPages();
    abandonListRequest();
}

bool DistancedItems::queryItemsSuccess()
{
    return queryList();
}

bool DistancedItems::queryItemsFailed()
{
    return queryListFailed();
}

void DistancedItems::hackSendedSuccess()
{
    markLoaded();
}

// A missing page is unmarked and a null entry is marked. An entry with a change answers with the
// state it asks for, so a page being taken out already reads false while it is still in the map.
bool DistancedItems::isPageMarked(int page) const
{
    const auto it = pages.constFind(page);
    return it != pages.constEnd() && (!it.value() || it.value()->isMarked());
}

bool DistancedItems::isPageMarkInProgress(int page) const
{
    return pages.value(page) != nullptr;
}

bool DistancedItems::isPagesMarkedAs(const QList<int>& pages, bool state) const
{
    for (int page : pages) {
        if (isPageMarkInProgress(page) || isPageMarked(page) != state)
            return false;
    }
    return true;
}

bool DistancedItems::setPageMark(const QList<int>& pages, bool state, const QString* comment)
{
    if (pages.isEmpty())
        return false;
    bool differs = false;
    for (int page : pages) {
        if (isPageMarkInProgress(page))
            return false;
        differs = differs || isPageMarked(page) != state;
    }
    if (!differs)
        return false;

    // The change's constructor asks isPageMarked which pages already have the state, so the map
    // entries may go in only afterwards. With page 3 in the cart, page 4 not and state true, it
    // notes 3 as unchanged; with the entries in first, both would read true.
    DistancedItemsChanger* change = createChanger(this, pages, state, comment);
    connect(change, &DistancedItemsChanger::notifyModifyFailed, this, &DistancedItems::itemChangeFailedOnDocument);
    connect(change, &DistancedItemsChanger::notifyModifySuccess, this, &DistancedItems::itemChangeSuccessOnDocument);
    for (int page : pages) {
        // One reference per map entry, also when the list names a page twice.
        if (this->pages.value(page) != change)
            this->pages.insert(page, change->addRef());
    }
    return true;
}

bool DistancedItems::setPageMark(int page, bool state, const QString* comment)
{
    return setPageMark(QList<int>{page}, state, comment);
}

void DistancedItems::clearPages()
{
    // Taken out first: dropping a change must not meet a map half cleared.
    const QHash<int, DistancedItemsChanger*> dropped = std::exchange(pages, {});
    // A change over three pages turns up three times here, and the third decRef deletes it.
    for (DistancedItemsChanger* change : dropped) {
        if (change)
            change->decRef();
    }
}

DistancedItemsChanger* DistancedItems::createChanger(DistancedItems* client, const QList<int>& pages, bool state,
                                                     const QString* comment)
{
    return new DistancedItemsChanger(client, pages, state, comment);
}

QNetworkReply* DistancedItems::createRequestForAllItems(const QUrl& url)
{
    return WebApiConstructor::requestPagesInShoppingCart(url);
}

void DistancedItems::handleRecieveItems()
{
    listAnswerArrived();
}

void DistancedItems::handleRequestItemsFail()
{
    listRequestFailed();
}

QNetworkReply* DistancedItems::sendListRequest()
{
    return createRequestForAllItems(url());
}

void DistancedItems::connectListReply(QNetworkReply* reply)
{
    connect(reply, &QNetworkReply::finished, this, &DistancedItems::handleRecieveItems);
    // Qt emits finished after an error too, so a failed load reaches both slots, this one first.
    connect(reply, &QNetworkReply::errorOccurred, this, &DistancedItems::handleRequestItemsFail);
}

void DistancedItems::enterListObject(const JsonLiteralValue& object)
{
    const QVector<JsonLiteralValue> numbers = object.value(QStringLiteral("PageNumbers")).elements();
    for (const JsonLiteralValue& number : numbers)
        pages.insert(number.toInt32(), nullptr);
}

void DistancedItems::reportQuery(bool success)
{
    if (success)
        emit queryItemsSuccessOnDocument();
    else
        emit queryItemsFailedOnDocument();
}
