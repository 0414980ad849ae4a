#ifndef LIRUNDA_NETWORK_WEBPAGEPROXY_H
#define LIRUNDA_NETWORK_WEBPAGEPROXY_H

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QUrl>
#include <QWebPage>

class NetworkAccessManagerEx;

// Base of every browser page of the application. It decides what the main
// frame shows when the reply of its navigation fails: one of our internal
// "lirunda://localhost" pages, the certificate-error page, the server's own
// error document, a body without content type that looks like HTML, or our
// not-found page.
class WebPageProxy : public QWebPage
{
    Q_OBJECT

public:
    explicit WebPageProxy(QObject* parent = nullptr);
    ~WebPageProxy() override;

    // The URL of the main frame's latest accepted navigation: it identifies
    // the reply the slots act on and is the base URL of the pages put into
    // the main frame.
    QUrl navigationUrl() const { return m_navigationUrl; }
    void setNavigationUrl(const QUrl& url);

    static bool contentSniff(const QByteArray& body);
    // The one reply whose failure shows nothing (a download the user
    // cancelled); a later call moves the mark.
    static void setAbortIgnoreReply(QNetworkReply* reply);

    QString licenseHtml() const;
    QString userManualHtml() const;
    QString aboutHtml() const;
    QString settingsHtml() const;
    // Also arms the page's Continue and Cancel links: only the links of the
    // latest certificate page built here are honoured, once.
    QString sslErrorHtml(const QNetworkReply* reply);
    QString notFoundHtml(const QNetworkReply* reply) const;

    void handleByLiruPath(QNetworkReply* reply);
    QString caseByLiruPath(const QString& path) const;

    // A request attribute that may carry the page.
    static int webPageMark();
    void updateRequest(QNetworkRequest& request);
    static bool isProxyError(QNetworkReply::NetworkError code);

    // The web engine asks here for the page to show in place of a failed
    // load: the main frame gets the one the slots chose for it, under the
    // failed address and with its own history entry.
    bool supportsExtension(QWebPage::Extension extension) const override;
    bool extension(QWebPage::Extension extension, const QWebPage::ExtensionOption* option = nullptr,
                   QWebPage::ExtensionReturn* output = nullptr) override;

public slots:
    void acceptFailedReply(QNetworkReply::NetworkError code);
    void handleSslErrors(const QList<QSslError>& errors);
    // For the navigation reply's readyRead(), connected before the web engine
    // reads it.
    void keepErrorBody();

private:
    QNetworkReply* navigationReply() const;
    void showHtml(const QString& html);
    NetworkAccessManagerEx* acceptingManager() const;
    QUrl certificateLink(const QString& path, const QUrl& target) const;
    void carryOutCertificateChoice(const QString& path);

    QUrl m_navigationUrl;
    bool m_certificatePageShown = false;
    // The page chosen for the failed load of this URL, handed to the web
    // engine when it reports the failure.
    QUrl m_failedLoadUrl;
    QByteArray m_failedLoadPage;
    // The body of an error answer without content type, taken as it came.
    QPointer<QNetworkReply> m_errorBodyReply;
    QByteArray m_errorBody;
    // The links of the certificate page on screen: their one-time token, the
    // URL that failed (Continue) and the URL to go back to (Cancel).
    QString m_certificateToken;
    QUrl m_certificateFailedUrl;
    QUrl m_certificateReturnUrl;
    // Digest of the certificate that page warned about.
    QByteArray m_certificateDigest;

    static QPointer<QNetworkReply> abortIgnoreReply;
    // The most of an error answer without content type that is kept.
    static const int maxErrorBodyBytes = 1024 * 1024;
};

#endif
