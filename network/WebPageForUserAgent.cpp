#include "network/WebPageForUserAgent.h"

WebPageForUserAgent::WebPageForUserAgent(QObject* parent)
    : QWebPage(parent)
{
}

QString WebPageForUserAgent::userAgentForUrl(const QUrl& url) const
{
    return QWebPage::userAgentForUrl(url);
}
