#ifndef LIRUNDA_NETWORK_NETWORKACCESSMANAGERPROXY_H
#define LIRUNDA_NETWORK_NETWORKACCESSMANAGERPROXY_H

#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

class WebPageProxy;

// A web page's own network manager. It does no work itself: every request
// goes to the application's manager, so all tabs share its headers, routing,
// cache and cookies. The reply of the main frame's current navigation is
// hooked to the page, which decides what to show when it fails.
class NetworkAccessManagerProxy : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit NetworkAccessManagerProxy(QObject* parent = nullptr);

    // Called once, right after construction.
    void setMainNetworkAccessManager(QNetworkAccessManager* manager);
    QNetworkAccessManager* mainNetworkAccessManager() const { return m_mainManager; }
    // A null page also cuts the page off from the navigation reply it was
    // given (a closing page).
    void setWebPage(WebPageProxy* page);
    // The URL of the main frame's latest accepted navigation: the first
    // request for it is the one hooked to the page.
    void setIncomingRequest(const QUrl& url);
    // How the main frame's latest hooked navigation was requested (GET,
    // POST, ...); reading it clears it.
    QNetworkAccessManager::Operation takeNavigationOperation();

protected:
    QNetworkReply* createRequest(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    QPointer<WebPageProxy> m_page;
    QPointer<QNetworkReply> m_navigationReply;
    QPointer<QNetworkAccessManager> m_mainManager;
    QUrl m_incomingRequest;
    QNetworkAccessManager::Operation m_navigationOperation = QNetworkAccessManager::UnknownOperation;
};

#endif
