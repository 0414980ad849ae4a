#ifndef LIRUNDA_NETWORK_NETWORKCOOKIEJAREXPRIVATE_H
#define LIRUNDA_NETWORK_NETWORKCOOKIEJAREXPRIVATE_H

#include "network/CookieTree.h"

#include <QNetworkCookie>
#include <QSet>
#include <QStringList>
#include <QUrl>

// The rules the cookie jar decides by, and the tree holding its cookies.
class NetworkCookieJarExPrivate
{
public:
    // The labels of a host or domain: split at the dots, empty labels dropped
    // at both ends (".example.com." gives "example", "com").
    static QStringList splitHost(const QString& host);

    // Whether the domain text can name a cookie file inside the cookie folder.
    static bool isSafeFileName(const QString& domain);

    // Whether the host is an IP address rather than a name.
    static bool isIpAddress(const QString& host);

    // A cookie set with a Domain attribute is kept with a leading dot; one set
    // without it carries the bare host. Only the first kind reaches the hosts
    // below its domain, so the dot is what makes a cookie host-only or not,
    // also in the cookie files.
    static bool isHostOnly(const QNetworkCookie& cookie);

    QString urlPath(const QUrl& url) const;
    bool checkPath(const QNetworkCookie& cookie, const QString& path) const;
    bool checkDomain(const QNetworkCookie& cookie, const QUrl& url) const;

    CookieTree<QNetworkCookie> cookieTree;
    // Domains whose files wait to be rewritten.
    QSet<QString> changedFiles;
};

// Orders cookies longest path first when used as the less-than of a sort.
bool isShorter(const QNetworkCookie& first, const QNetworkCookie& second);

#endif
