#include "network/NetworkAccessManagerEx.h"

#include "core/Constants.h"
#include "core/LirundaSettings.h"
#include "core/ServiceConfiguration.h"
#include "network/HardwareHash.h"
#include "network/NetworkCookieJarEx.h"
#include "network/NetworkDualCache.h"
#include "network/NetworkReplyEx.h"
#include "network/ReplyInactivityWatch.h"
#include "network/RevalidationReply.h"
#include "service/LiruPageReply.h"

#include <QAbstractNetworkCache>
#include <QCoreApplication>
#include <QDir>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace {

int gRequestCounter = 0;

// Marks the replies that fetch incoming settings: their own headers never
// start another fetch.
const char* const settingsFetchProperty = "lirundaSettingsFetch";

bool isTagged(const QNetworkRequest& request, QNetworkRequest::Attribute attribute, const QByteArray& tag)
{
    const QVariant value = request.attribute(attribute);
    return value.isValid() && value.toByteArray() == tag;
}

QUrl withoutDefaultPort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const bool defaultPort = (scheme == QLatin1String("https") && url.port() == 443)
        || (scheme == QLatin1String("http") && url.port() == 80);
    return defaultPort ? QUrl::fromEncoded(url.toEncoded(QUrl::RemovePort)) : url;
}

} // namespace

QByteArray NetworkAccessManagerEx::certificateDigest(const QNetworkReply* reply, const QList<QSslError>& errors)
{
    QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
    for (int i = 0; certificate.isNull() && i < errors.size(); ++i)
        certificate = errors.at(i).certificate();
    return certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
}

NetworkAccessManagerEx::NetworkAccessManagerEx(HardwareHash* hash, QObject* parent)
    : HttpsNetworkRequestManager(parent)
    , m_hash(hash)
{
    setTransferTimeout(transferTimeoutMs);

    auto* cache = new NetworkDualCache(parent);
    cache->setDiskCacheDirectory(diskCacheDirectory());
    setCache(cache);
    m_cache = cache;
    cache->setRepliesUnderWay([this] { return repliesUnderWay(); });

    m_cookieJar = new NetworkCookieJarEx(parent);
    setCookieJar(m_cookieJar);

    connect(this, &QNetworkAccessManager::sslErrors, this, &NetworkAccessManagerEx::processSslErrors);
    // Direct: the slot writes into the jar's own variable.
    connect(m_cookieJar.data(), &NetworkCookieJarEx::getIsUrlCached, this,
            &NetworkAccessManagerEx::reportStatusOfUrlCache, Qt::DirectConnection);
}

void NetworkAccessManagerEx::removeCacheForBaseUrl(const QUrl& url)
{
    if (m_cache)
        m_cache->removeForBaseUrl(url);
}

void NetworkAccessManagerEx::setRequestObserver(RequestObserver observer)
{
    m_requestObserver = std::move(observer);
}

NetworkAccessManagerEx::~NetworkAccessManagerEx()
{
    // Replies still running may write to the cache and the jar: they go
    // first, as the base would do it, then the jar, then the cache.
    qDeleteAll(findChildren<QNetworkReply*>());
    delete m_cookieJar.data();
    setCache(nullptr);
}

QString NetworkAccessManagerEx::diskCacheDirectory()
{
    return LirundaSettings::appDataPath() + QDir::separator() + QCoreApplication::applicationName()
        + QDir::separator() + defaultSettings::diskCacheDir;
}

int NetworkAccessManagerEx::requestCounter()
{
    return gRequestCounter;
}

void NetworkAccessManagerEx::registerUserAcceptedUrl(const QUrl& url)
{
    registerUserAcceptedCertificate(url, m_refusedCertificates.value(url.host().toLower()));
}

void NetworkAccessManagerEx::registerUserAcceptedCertificate(const QUrl& url, const QByteArray& digest)
{
    if (!digest.isEmpty())
        m_acceptedCertificates.insert(url.host().toLower(), digest);
}

bool NetworkAccessManagerEx::isAcceptedByUser(QNetworkReply* reply, const QList<QSslError>& errors) const
{
    const QByteArray accepted = m_acceptedCertificates.value(reply->url().host().toLower());
    return !accepted.isEmpty() && accepted == certificateDigest(reply, errors);
}

QNetworkReply* NetworkAccessManagerEx::createRequest(QNetworkAccessManager::Operation operation,
                                                     const QNetworkRequest& request, QIODevice* outgoingData)
{
    ++gRequestCounter;
    if (m_requestObserver)
        m_requestObserver(operation, request);
    QNetworkRequest copy(request);
    stampRequest(copy);
    copy.setUrl(withoutDefaultPort(copy.url()));

    // What is received after a later clearing of the cache is not kept: the
    // mark goes with the request into redirect hops and requests sent again.
    if (m_cache && !copy.attribute(NetworkDualCache::clearingsAttribute).isValid())
        copy.setAttribute(NetworkDualCache::clearingsAttribute, m_cache->clearingsSoFar());

    // The one place that picks the reply class.
    QNetworkReply* reply = isTagged(copy, pageAttribute, contentTypes::documentPage) ? createPageReply(copy) : nullptr;
    if (!reply && isTagged(copy, redirectionAttribute, rawHeaders::redirection::name)) {
        copy.setAttribute(redirectionAttribute, QVariant());
        reply = new NetworkReplyEx(copy, this);
    }
    if (!reply)
        reply = createPlainReply(operation, copy, outgoingData);

    noteUnderWay(reply);
    connect(reply, &QNetworkReply::finished, this, &NetworkAccessManagerEx::processFinishedReply);
    connect(reply, &QNetworkReply::errorOccurred, this, &NetworkAccessManagerEx::processErrorReply);
    return reply;
}

QNetworkReply* NetworkAccessManagerEx::createPlainReply(QNetworkAccessManager::Operation operation,
                                                         QNetworkRequest request, QIODevice* outgoingData)
{
    // The limit on silence is ours to enforce (transferTimeout() sets it):
    // Qt's own would end the transfer as if someone had cancelled it.
    request.setTransferTimeout(std::numeric_limits<int>::max());
    if (m_cache)
        m_cache->takeUnservedLookup(QUrl());
    QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    ReplyInactivityWatch::watch(reply, transferTimeout());
    // Qt looked the URL up as it made the reply. An entry it found and did
    // not answer with is being revalidated: should it be gone by the time
    // the server answers "304 Not Modified", the request goes again past the
    // cache instead of that answer reaching the caller as an empty success.
    const bool revalidating = (operation == QNetworkAccessManager::GetOperation
                               || operation == QNetworkAccessManager::HeadOperation)
        && m_cache && m_cache->takeUnservedLookup(request.url());
    if (!revalidating)
        return reply;
    return new RevalidationReply(
        reply,
        [this, operation](const QNetworkRequest& pastCache) {
            QNetworkReply* again = QNetworkAccessManager::createRequest(operation, pastCache, nullptr);
            ReplyInactivityWatch::watch(again, transferTimeout());
            return again;
        },
        this);
}

void NetworkAccessManagerEx::noteUnderWay(QNetworkReply* reply)
{
    // Guarded pointers: a reply deleted before it finished drops out by
    // itself. Those gone or finished are let go of now and then.
    if (m_underWay.size() >= 2 * qMax(m_underWayKept, 64)) {
        m_underWay.erase(std::remove_if(m_underWay.begin(), m_underWay.end(),
                                        [](const QPointer<QNetworkReply>& kept) { return !kept || kept->isFinished(); }),
                         m_underWay.end());
        m_underWayKept = m_underWay.size();
    }
    m_underWay.append(reply);
}

QList<QNetworkReply*> NetworkAccessManagerEx::repliesUnderWay() const
{
    QList<QNetworkReply*> replies;
    for (const QPointer<QNetworkReply>& reply : m_underWay) {
        if (reply && !reply->isFinished())
            replies.append(reply.data());
    }
    return replies;
}

QNetworkReply* NetworkAccessManagerEx::createPageReply(const QNetworkRequest& request)
{
    // Without the tag the page reply's own PDF fetch takes the other routes;
    // a redirect tag stays, so that fetch follows redirects.
    QNetworkRequest pageRequest(request);
    pageRequest.setAttribute(pageAttribute, QVariant());
    return new LiruPageReply(pageRequest, this);
}

void NetworkAccessManagerEx::stampRequest(QNetworkRequest& request) const
{
    const QUrl url = request.url();
    // The workstation hash identifies this machine: only the service's own
    // origins see it, never plain http beside an https portal. It is
    // computed from the program's start on a pool thread, and the window's
    // first tab opens once it is known; a request never waits for it here:
    // one made before (none, as the program starts) goes without it, as
    // without a valid hash.
    if (!ServiceConfiguration::instance().isServiceOrigin(url))
        request.setRawHeader(rawHeaders::computerHash::name, QByteArray());
    else if (!request.hasRawHeader(rawHeaders::computerHash::name) && m_hash && workstationHashReady()
             && m_hash->isValid())
        request.setRawHeader(rawHeaders::computerHash::name, m_hash->getRawHash());

    // A signature copied along a redirect must not leave the service origin.
    if (!isSigningTarget(url))
        request.setRawHeader(rawHeaders::clientSignature::name, QByteArray());

    // The engine builds its user agent afresh on every call, from nothing
    // that changes while we run (not the address either): asked once.
    if (m_userAgent.isEmpty()) {
        if (!m_userAgentPage)
            m_userAgentPage = std::make_unique<WebPageForUserAgent>();
        m_userAgent = m_userAgentPage->userAgentForUrl(url).toLocal8Bit();
    }
    request.setRawHeader(rawHeaders::userAgent, m_userAgent);
}

HardwareHash* NetworkAccessManagerEx::workstationHash() const
{
    return m_hash;
}

bool NetworkAccessManagerEx::workstationHashReady() const
{
    if (m_hash->isReady())
        return true;
    m_hash->startComputing();
    static bool told = false;
    if (!told) {
        told = true;
        qWarning("Network: a request went without the workstation hash, which was not computed yet");
    }
    return false;
}

void NetworkAccessManagerEx::processErrorReply()
{
    if (auto* reply = qobject_cast<QNetworkReply*>(sender()))
        interceptNotAuthorized(reply);
}

void NetworkAccessManagerEx::processFinishedReply()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    interceptNotAuthorized(reply);

    // Only the service's own replies steer synchronisation and offer the
    // update check.
    const ServiceConfiguration& service = ServiceConfiguration::instance();
    if (!service.isServiceOrigin(reply->url()))
        return;

    if (!m_updateCheckOffered && reply->error() == QNetworkReply::NoError) {
        m_updateCheckOffered = true;
        emit canCheckUpdates();
    }

    if (reply->hasRawHeader(rawHeaders::Sync::name)) {
        const QByteArray state = reply->rawHeader(rawHeaders::Sync::name);
        if (state == rawHeaders::Sync::allowed)
            emit syncDataAppeared(true, QByteArray());
        else if (state == rawHeaders::Sync::disallowed)
            emit syncDataAppeared(false, QByteArray());
    }

    if (reply->property(settingsFetchProperty).toBool())
        return;
    const QByteArray location = reply->rawHeader(rawHeaders::CloudSettings::name);
    if (!location.isEmpty())
        fetchIncomingSettings(QUrl(QString::fromLocal8Bit(location)));
}

void NetworkAccessManagerEx::fetchIncomingSettings(const QUrl& url)
{
    if (!ServiceConfiguration::instance().isServiceOrigin(url))
        return;
    const QPointer<QNetworkReply> running = m_settingsFetches.value(url);
    if (running && !running->isFinished())
        return;
    QNetworkReply* reply = get(QNetworkRequest(url));
    m_settingsFetches.insert(url, reply);
    reply->setProperty(settingsFetchProperty, true);
    connect(reply, &QNetworkReply::finished, this, &NetworkAccessManagerEx::processFinishedSettingsReply);
}

void NetworkAccessManagerEx::processFinishedSettingsReply()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    for (auto it = m_settingsFetches.begin(); it != m_settingsFetches.end();) {
        if (!it.value() || it.value() == reply)
            it = m_settingsFetches.erase(it);
        else
            ++it;
    }
    if (reply->error() == QNetworkReply::NoError)
        emit syncDataAppeared(true, reply->readAll());
    reply->deleteLater();
}

void NetworkAccessManagerEx::interceptNotAuthorized(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::ContentAccessDenied && ServiceConfiguration::instance().isPortalHost(reply->url()))
        emit syncDataAppeared(false, QByteArray());
    careMakeSslThumbCache(reply);
}

void NetworkAccessManagerEx::careMakeSslThumbCache(QNetworkReply* reply)
{
    const QUrl url = reply->url();
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        makeSslThumbCache(url.host(), thumbprintSSL(reply));
}

void NetworkAccessManagerEx::processSslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    if (isAcceptedByUser(reply, errors)) {
        reply->ignoreSslErrors();
        return;
    }
    // An intercepting proxy's certificate must not become the one signatures
    // are bound to.
    markRefusedCertificate(reply);
    // Remember what the host presented: that is the certificate the error
    // page shows and the user may accept.
    const QByteArray digest = certificateDigest(reply, errors);
    if (!digest.isEmpty())
        m_refusedCertificates.insert(reply->url().host().toLower(), digest);
}

void NetworkAccessManagerEx::reportStatusOfUrlCache(QUrl url, bool& isCached)
{
    QAbstractNetworkCache* networkCache = cache();
    // The device the cache hands out is ours to release.
    const std::unique_ptr<QIODevice> data(networkCache ? networkCache->data(url) : nullptr);
    isCached = data != nullptr;
}
