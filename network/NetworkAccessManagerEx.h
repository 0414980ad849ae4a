#ifndef LIRUNDA_NETWORK_NETWORKACCESSMANAGEREX_H
#define LIRUNDA_NETWORK_NETWORKACCESSMANAGEREX_H

#include "network/HttpsNetworkRequestManager.h"
#include "network/WebPageForUserAgent.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVector>
#include <QSslError>
#include <QUrl>

#include <functional>
#include <memory>

class HardwareHash;
class NetworkCookieJarEx;
class NetworkDualCache;

// The one network manager of the application. Every request passes its
// factory, which stamps it (workstation hash, user agent), removes explicit
// default ports and picks the reply class from the request's tags. It watches
// every reply it hands out: synchronisation headers from the service, access
// denied by the portal, certificate thumbprints, certificate errors.
class NetworkAccessManagerEx : public HttpsNetworkRequestManager
{
    Q_OBJECT

public:
    // Request tags: a page image, and a request that must follow redirects.
    static constexpr QNetworkRequest::Attribute pageAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
    static constexpr QNetworkRequest::Attribute redirectionAttribute = QNetworkRequest::User;

    // A transfer that moves no byte for this long ends, marked as timed out
    // (ReplyInactivityWatch): a connection that stays open and silent must
    // not hold anything up for ever, while a long download that keeps moving
    // goes on. transferTimeout() holds the limit in force.
    static constexpr int transferTimeoutMs = 60000;

    NetworkAccessManagerEx(HardwareHash* hash, QObject* parent = nullptr);
    ~NetworkAccessManagerEx() override;

    // The user chose Continue on the certificate-error page of this URL: the
    // certificate the host was last refused for is accepted from now on, and
    // only that one.
    void registerUserAcceptedUrl(const QUrl& url);
    // The same for the certificate with this digest, the one a warning page
    // actually showed (a different one met meanwhile stays refused).
    void registerUserAcceptedCertificate(const QUrl& url, const QByteArray& digest);
    // SHA-256 digest of the certificate a reply met (its peer's, else the
    // first one its errors name).
    static QByteArray certificateDigest(const QNetworkReply* reply, const QList<QSslError>& errors);
    // Whether the certificate this reply meets is one the user accepted for
    // its host.
    bool isAcceptedByUser(QNetworkReply* reply, const QList<QSslError>& errors = QList<QSslError>()) const;

    // How many requests the factory has made in this process.
    static int requestCounter();

    // The workstation hash the service's requests carry once it is known.
    HardwareHash* workstationHash() const;

    // Where the disk part of the network cache lives.
    static QString diskCacheDirectory();

    // Drops every cached response below this URL.
    void removeCacheForBaseUrl(const QUrl& url);

    // For tests: sees every request as the factory receives it, before it is
    // stamped or routed (tags, priority and the caller's headers intact).
    using RequestObserver = std::function<void(QNetworkAccessManager::Operation, const QNetworkRequest&)>;
    void setRequestObserver(RequestObserver observer);

signals:
    void syncDataAppeared(bool allowSync, QByteArray json);
    void canCheckUpdates();

protected:
    QNetworkReply* createRequest(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

protected slots:
    void processErrorReply();
    void processFinishedSettingsReply();
    void processFinishedReply();
    void processSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void reportStatusOfUrlCache(QUrl url, bool& isCached);

private:
    void stampRequest(QNetworkRequest& request) const;
    // Whether the workstation hash can be read without waiting.
    bool workstationHashReady() const;
    QNetworkReply* createPageReply(const QNetworkRequest& request);
    QNetworkReply* createPlainReply(QNetworkAccessManager::Operation operation, QNetworkRequest request,
                                    QIODevice* outgoingData);
    void noteUnderWay(QNetworkReply* reply);
    QList<QNetworkReply*> repliesUnderWay() const;
    void interceptNotAuthorized(QNetworkReply* reply);
    void careMakeSslThumbCache(QNetworkReply* reply);
    void fetchIncomingSettings(const QUrl& url);

    // Host -> digest of the certificate the user accepted for it.
    QHash<QString, QByteArray> m_acceptedCertificates;
    // Host -> digest of the certificate it was last refused for.
    QHash<QString, QByteArray> m_refusedCertificates;
    // The settings fetches in flight, by address: every reply of the service
    // may announce the same one.
    QHash<QUrl, QPointer<QNetworkReply>> m_settingsFetches;
    // Made at the first request: a web page is costly to make, and the start
    // of the program must not wait for one.
    mutable std::unique_ptr<WebPageForUserAgent> m_userAgentPage;
    mutable QByteArray m_userAgent;
    QPointer<NetworkCookieJarEx> m_cookieJar;
    QPointer<NetworkDualCache> m_cache;
    QPointer<HardwareHash> m_hash;
    bool m_updateCheckOffered = false;
    RequestObserver m_requestObserver;
    // The replies made here, for the cache: what those not finished yet
    // receive after a clearing is not kept.
    QVector<QPointer<QNetworkReply>> m_underWay;
    int m_underWayKept = 0;
};

#endif
