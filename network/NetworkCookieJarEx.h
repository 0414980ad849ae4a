#ifndef LIRUNDA_NETWORK_NETWORKCOOKIEJAREX_H
#define LIRUNDA_NETWORK_NETWORKCOOKIEJAREX_H

#include <QNetworkCookieJar>

// The persistent cookie jar.
class NetworkCookieJarEx : public QNetworkCookieJar
{
    Q_OBJECT

public:
    explicit NetworkCookieJarEx(QObject* parent = nullptr);
};

#endif
