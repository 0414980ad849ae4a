#include "network/NetworkAccessManagerProxy.h"

#include "network/NetworkCookieJarProxy.h"
#include "network/WebPageProxy.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <utility>

namespace {

// The request factory is protected; naming it through a subclass lets us
// reach it on another manager (the call stays virtual).
struct RequestFactory : QNetworkAccessManager
{
    static QNetworkReply* create(QNetworkAccessManager* manager, Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData)
    {
        return (manager->*(&RequestFactory::createRequest))(operation, request, outgoingData);
    }
};

} // namespace

NetworkAccessManagerProxy::NetworkAccessManagerProxy(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

void NetworkAccessManagerProxy::setMainNetworkAccessManager(QNetworkAccessManager* manager)
{
    m_mainManager = manager;
    if (!manager)
        return;

    // Whatever this manager reports reaches the main manager's listeners.
    connect(this, &QNetworkAccessManager::authenticationRequired, manager,
            &QNetworkAccessManager::authenticationRequired);
    connect(this, &QNetworkAccessManager::finished, manager, &QNetworkAccessManager::finished);
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    connect(this, &QNetworkAccessManager::networkAccessibleChanged, manager,
            &QNetworkAccessManager::networkAccessibleChanged);
    connect(this, &QNetworkAccessManager::networkSessionConnected, manager,
            &QNetworkAccessManager::networkSessionConnected);
QT_WARNING_POP
    connect(this, &QNetworkAccessManager::proxyAuthenticationRequired, manager,
            &QNetworkAccessManager::proxyAuthenticationRequired);
    connect(this, &QNetworkAccessManager::sslErrors, manager, &QNetworkAccessManager::sslErrors);

    // The main jar keeps its owner; the forwarding jar is ours.
    setCookieJar(new NetworkCookieJarProxy(manager->cookieJar(), this));
}

void NetworkAccessManagerProxy::setWebPage(WebPageProxy* page)
{
    if (m_page && m_navigationReply && m_page != page)
        m_navigationReply->disconnect(m_page);
    m_page = page;
}

void NetworkAccessManagerProxy::setIncomingRequest(const QUrl& url)
{
    m_incomingRequest = url;
}

QNetworkAccessManager::Operation NetworkAccessManagerProxy::takeNavigationOperation()
{
    return std::exchange(m_navigationOperation, QNetworkAccessManager::UnknownOperation);
}

QNetworkReply* NetworkAccessManagerProxy::createRequest(QNetworkAccessManager::Operation operation,
                                                        const QNetworkRequest& request, QIODevice* outgoingData)
{
    if (!m_page || !m_mainManager)
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);

    if (m_incomingRequest.isEmpty() || request.url() != m_incomingRequest)
        return RequestFactory::create(m_mainManager, operation, request, outgoingData);

    QNetworkReply* reply = RequestFactory::create(m_mainManager, operation, QNetworkRequest(request), outgoingData);
    connect(reply, &QNetworkReply::errorOccurred, m_page.data(), &WebPageProxy::acceptFailedReply);
    connect(reply, &QNetworkReply::sslErrors, m_page.data(), &WebPageProxy::handleSslErrors);
    connect(reply, &QNetworkReply::readyRead, m_page.data(), &WebPageProxy::keepErrorBody);
    m_incomingRequest = QUrl();
    m_navigationOperation = operation;
    m_navigationReply = reply;
    return reply;
}
