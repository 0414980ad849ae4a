#ifndef LIRUNDA_SERVICE_DISTANCEDITEMS_H
#define LIRUNDA_SERVICE_DISTANCEDITEMS_H

#include "service/RemotePageSet.h"

#include <QHash>
#include <QList>

class DistancedItemsChanger;

// The pages of one document in the service's shopping cart, shared by every
// viewer of the document (see DistancedItemsUrlController). The page map
// holds every page in the cart; a page whose value is not null belongs to a
// change in flight and shows the state that change asks for. One change may
// cover many pages.
class DistancedItems : public RemotePageSet
{
    Q_OBJECT

public:
    explicit DistancedItems(const QUrl& url);
    ~DistancedItems() override;

    // True when the cart list is loaded; otherwise starts loading it (unless
    // it is loading) and returns false.
    bool queryItemsSuccess();
    // True after a failed load; starts loading when nothing was loaded.
    bool queryItemsFailed();
    // Declares the list loaded without asking the service.
    void hackSendedSuccess();

    bool isPageMarked(int page) const;
    bool isPageMarkInProgress(int page) const;
    // True when no page of the list has a change in flight and each has the
    // mark state; true for an empty list.
    bool isPagesMarkedAs(const QList<int>& pages, bool state) const;
    // Puts the pages into the cart (state true) or takes them out, as one
    // request for the whole list. False, and nothing sent, for an empty list,
    // when a page has a change in flight, or when every page has that state.
    bool setPageMark(const QList<int>& pages, bool state, const QString* comment);
    bool setPageMark(int page, bool state, const QString* comment);

    void clearPages() override;

    virtual DistancedItemsChanger* createChanger(DistancedItems* client, const QList<int>& pages, bool state,
                                                 const QString* comment);
    virtual QNetworkReply* createRequestForAllItems(const QUrl& url);

signals:
    void queryItemsSuccessOnDocument();
    void queryItemsFailedOnDocument();
    void itemChangeFailedOnDocument(int pageNumber, bool newState);
    void itemChangeSuccessOnDocument(int pageNumber, bool newState);

private slots:
    void handleRecieveItems();
    void handleRequestItemsFail();

private:
    friend class DistancedItemsChanger;

    QNetworkReply* sendListRequest() override;
    void connectListReply(QNetworkReply* reply) override;
    void enterListObject(const JsonLiteralValue& object) override;
    void reportQuery(bool success) override;

    QHash<int, DistancedItemsChanger*> pages;
};

#endif
