// libFuzzer target for the cookies a response sets: the first line is the
// response's URL, the rest its Set-Cookie header. Whatever the jar takes, a
// new jar reads back from its files exactly the persistent cookies it kept.
// Built and run by scripts/fuzz.
#include "FuzzCookies.h"
#include "FuzzSandbox.h"

#include "network/NetworkCookieJarEx.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>

#include <cstdint>

namespace {

QString storage;

QList<QNetworkCookie> persistent(const QList<QNetworkCookie>& cookies)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> result;
    for (const QNetworkCookie& cookie : cookies) {
        if (!cookie.isSessionCookie() && cookie.expirationDate() >= now)
            result.append(cookie);
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    storage = fuzzcookies::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const int lineEnd = input.indexOf('\n');
    if (lineEnd < 0)
        return 0;
    const QUrl url = QUrl::fromEncoded(input.left(lineEnd));
    const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(input.mid(lineEnd + 1));
    QDir(storage).removeRecursively();

    QList<QNetworkCookie> kept;
    {
        NetworkCookieJarEx jar;
        jar.setCookiesFromUrl(cookies, url);
        (void)jar.cookiesForUrl(url);
        kept = persistent(jar.allCookies());
        for (const QNetworkCookie& cookie : qAsConst(kept))
            fuzzsandbox::check(!cookie.domain().isEmpty(), "a kept cookie has a domain");
    } // the jar writes its files when it goes

    fuzzsandbox::check(fuzzcookies::sameCookies(persistent(NetworkCookieJarEx().allCookies()), kept),
                       "the files read back exactly the persistent cookies kept");
    return 0;
}
