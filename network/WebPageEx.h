#ifndef LIRUNDA_NETWORK_WEBPAGEEX_H
#define LIRUNDA_NETWORK_WEBPAGEEX_H

#include "network/WebPageProxy.h"

class NetworkAccessManagerProxy;
class QNetworkAccessManager;

// The page of one web tab: its requests go through a manager of its own to
// the application's manager, and it applies the tab's navigation policy
// (mail and ftp links to the desktop, the internal proxy link to the proxy
// settings, a question before a form is sent again, new windows as new tabs).
class WebPageEx : public WebPageProxy
{
    Q_OBJECT

public:
    WebPageEx(QNetworkAccessManager* manager, QObject* parent = nullptr);
    explicit WebPageEx(QObject* parent = nullptr);
    ~WebPageEx() override;

    NetworkAccessManagerProxy* networkProxy() const { return m_proxy; }

signals:
    void openUrlInNewTab(QUrl url);
    void openProxySettingsDialog();

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                 QWebPage::NavigationType type) override;

private slots:
    void markFormResult(bool ok);

private:
    bool showsFormResult(const QUrl& url) const;
    // Asks with a modal box whether a form may be sent again.
    bool askToResend();

    NetworkAccessManagerProxy* m_proxy;
};

#endif
