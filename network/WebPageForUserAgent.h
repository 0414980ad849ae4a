#ifndef LIRUNDA_NETWORK_WEBPAGEFORUSERAGENT_H
#define LIRUNDA_NETWORK_WEBPAGEFORUSERAGENT_H

#include <QWebPage>

// A bare page that tells the user agent our web pages send, so that requests
// made outside a page present themselves the same way.
class WebPageForUserAgent : public QWebPage
{
public:
    explicit WebPageForUserAgent(QObject* parent = nullptr);

    QString userAgentForUrl(const QUrl& url) const override;
};

#endif
