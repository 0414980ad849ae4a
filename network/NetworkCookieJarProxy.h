#ifndef LIRUNDA_NETWORK_NETWORKCOOKIEJARPROXY_H
#define LIRUNDA_NETWORK_NETWORKCOOKIEJARPROXY_H

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>

// The jar a page's own network manager shows to the web engine: it reads and
// stores through the application's jar without taking it over, so a closing
// tab never takes the shared cookies with it.
class NetworkCookieJarProxy : public QNetworkCookieJar
{
    Q_OBJECT

public:
    NetworkCookieJarProxy(QNetworkCookieJar* jar, QObject* parent = nullptr);

    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url) override;

private:
    QPointer<QNetworkCookieJar> m_jar;
};

#endif
