#include "network/NetworkCookieJarProxy.h"

NetworkCookieJarProxy::NetworkCookieJarProxy(QNetworkCookieJar* jar, QObject* parent)
    : QNetworkCookieJar(parent)
    , m_jar(jar)
{
}

QList<QNetworkCookie> NetworkCookieJarProxy::cookiesForUrl(const QUrl& url) const
{
    return m_jar ? m_jar->cookiesForUrl(url) : QList<QNetworkCookie>();
}

bool NetworkCookieJarProxy::setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url)
{
    return m_jar && m_jar->setCookiesFromUrl(cookieList, url);
}
