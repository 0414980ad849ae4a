#include "network/CookieFileLine.h"

#include <QDateTime>
#include <QHostAddress>
#include <QUrl>

namespace {

bool isIpv6(const QString& domain)
{
    return QHostAddress(domain).protocol() == QAbstractSocket::IPv6Protocol;
}

QByteArray encodedLine(const QNetworkCookie& cookie)
{
    QNetworkCookie written(cookie);
    written.setPath(QString::fromLatin1(QUrl::toPercentEncoding(cookie.path(), "/")));
    if (isIpv6(cookie.domain()))
        written.setDomain(QString());
    return written.toRawForm(QNetworkCookie::Full);
}

} // namespace

QByteArray CookieFileLine::write(const QNetworkCookie& cookie)
{
    if (cookie.domain().isEmpty())
        return QByteArray();
    const QByteArray line = encodedLine(cookie);
    QNetworkCookie back;
    if (!read(line, cookie.domain(), &back) || !same(back, cookie))
        return QByteArray();
    return line;
}

bool CookieFileLine::read(const QByteArray& line, const QString& fileDomain, QNetworkCookie* cookie)
{
    const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(line);
    if (cookies.size() != 1)
        return false;
    QNetworkCookie result = cookies.first();
    // No domain attribute carries an IPv6 address: its file names it.
    if (result.domain().isEmpty() && isIpv6(fileDomain))
        result.setDomain(fileDomain);
    if (result.domain() != fileDomain)
        return false;
    result.setPath(QUrl::fromPercentEncoding(result.path().toUtf8()));
    *cookie = result;
    return true;
}

bool CookieFileLine::same(const QNetworkCookie& first, const QNetworkCookie& second)
{
    return first.name() == second.name() && first.value() == second.value() && first.domain() == second.domain()
        && first.path() == second.path() && first.expirationDate() == second.expirationDate()
        && first.isSecure() == second.isSecure() && first.isHttpOnly() == second.isHttpOnly();
}
