#include "network/NetworkCookieJarEx.h"

NetworkCookieJarEx::NetworkCookieJarEx(QObject* parent)
    : QNetworkCookieJar(parent)
{
}
