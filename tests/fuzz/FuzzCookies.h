#ifndef LIRUNDA_TESTS_FUZZ_FUZZCOOKIES_H
#define LIRUNDA_TESTS_FUZZ_FUZZCOOKIES_H

// What the cookie fuzz targets compare by.

#include "FuzzSandbox.h"

#include "network/CookieFileLine.h"
#include "network/NetworkCookieJarEx.h"

#include <QList>
#include <QNetworkCookie>

#include <algorithm>

namespace fuzzcookies {

// Sets the sandbox up; the jar's cookie folder in it.
inline QString setUp(int* argc, char*** argv)
{
    fuzzsandbox::setUp(argc, argv);
    return NetworkCookieJarEx().cookiesStorage();
}

// The same cookies, in any order, by what a cookie file keeps of them.
inline bool sameCookies(const QList<QNetworkCookie>& first, QList<QNetworkCookie> second)
{
    if (first.size() != second.size())
        return false;
    for (const QNetworkCookie& cookie : first) {
        const auto match = std::find_if(second.begin(), second.end(),
                                        [&cookie](const QNetworkCookie& other) { return CookieFileLine::same(cookie, other); });
        if (match == second.end())
            return false;
        second.erase(match);
    }
    return true;
}

} // namespace fuzzcookies

#endif
