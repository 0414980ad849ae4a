#include "network/HttpsNetworkRequestManager.h"

#include "core/Constants.h"
#include "core/ServiceConfiguration.h"
#include "network/ClientSignatureReply.h"
#include "network/NetworkReplyEx.h"
#include "network/SslThumbprintCacheRec.h"
#include "service/LiruPageReply.h"
#include "service/WebApiProtocolProxy.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtEndian>

namespace {
const char* const refusedCertificateProperty = "lirundaRefusedCertificate";
}

QNetworkReply* internalReply(QNetworkReply* reply)
{
    if (auto* page = qobject_cast<LiruPageReply*>(reply))
        return page->internalReply();
    if (auto* redirecting = qobject_cast<NetworkReplyEx*>(reply))
        return redirecting->internalReply();
    return reply;
}

HttpsNetworkRequestManager::HttpsNetworkRequestManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

HttpsNetworkRequestManager::~HttpsNetworkRequestManager()
{
    // Nobody else holds the records; at shutdown a deferred delete may never run.
    qDeleteAll(sslThumbCache);
    sslThumbCache.clear();
}

WebApiProtocolReply* HttpsNetworkRequestManager::createSslThumbRequest(QNetworkAccessManager::Operation operation,
                                                                       const QNetworkRequest& request, bool direct,
                                                                       QIODevice* outgoingData)
{
    // A POST made here sends an empty body.
    Q_UNUSED(outgoingData)
    QNetworkRequest copy(request);
    if (direct) {
        const auto send = [this, operation, copy] {
            QNetworkReply* reply = highLevelCreateRequest(operation, copy, QByteArray());
            if (reply)
                connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            return reply;
        };
        auto* proxy = new WebApiProtocolProxy(send(), this);
        proxy->setResend(send);
        return proxy;
    }
    const QString host = copy.url().host();
    if (isSigningTarget(copy.url()) && !copy.hasRawHeader(rawHeaders::clientSignature::name)
        && isHostSslThumbCached(host))
        signBySslThumb(&copy, sslThumbForHost(host));
    return new ClientSignatureReply(copy, operation, this);
}

QNetworkReply* HttpsNetworkRequestManager::highLevelCreateRequest(QNetworkAccessManager::Operation operation,
                                                                  const QNetworkRequest& request,
                                                                  const QByteArray& body, QIODevice* outgoingData)
{
    Q_UNUSED(outgoingData)
    switch (operation) {
    case QNetworkAccessManager::PostOperation:
        return body.isEmpty() ? postWithoutContent(request) : post(request, body);
    case QNetworkAccessManager::GetOperation:
        return get(request);
    default:
        return head(request);
    }
}

QNetworkReply* HttpsNetworkRequestManager::postWithoutContent(const QNetworkRequest& request)
{
    // An empty body still travels as one: "Content-Length: 0".
    return sendCustomRequest(request, QByteArrayLiteral("POST"), QByteArray());
}

bool HttpsNetworkRequestManager::isSigningTarget(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && ServiceConfiguration::instance().isServiceOrigin(url);
}

void HttpsNetworkRequestManager::signBySslThumb(QNetworkRequest* request, const QByteArray& thumbprint)
{
    if (!isSigningTarget(request->url()) || request->hasRawHeader(rawHeaders::clientSignature::name))
        return;
    request->setRawHeader(rawHeaders::clientSignature::name, getSslThumbHeaderValue(thumbprint, request->url()));
}

QByteArray HttpsNetworkRequestManager::getSslThumbHeaderValue(const QByteArray& thumbprint, const QUrl& url)
{
    const QByteArray time = sslThumbTimestamp();
    const QByteArray digest = QCryptographicHash::hash(thumbprint + secretKey() + time + sslThumbUrl(url),
                                                       QCryptographicHash::Sha1);
    return QByteArray(digest + time).toBase64();
}

QByteArray HttpsNetworkRequestManager::sslThumbTimestamp()
{
    QByteArray stamp(4, '\0');
    qToLittleEndian(quint32(QDateTime::currentSecsSinceEpoch()), stamp.data());
    return stamp;
}

QByteArray HttpsNetworkRequestManager::sslThumbUrl(const QUrl& url)
{
    // Every trailing "/" goes: StripTrailingSlash keeps a path's only one,
    // and the service signs "https://host/" as "https://host".
    QUrl stripped = url.adjusted(QUrl::RemoveQuery | QUrl::StripTrailingSlash);
    QString path = stripped.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    stripped.setPath(path, QUrl::TolerantMode);
    return stripped.toEncoded();
}

QByteArray HttpsNetworkRequestManager::secretKey()
{
    return ServiceConfiguration::instance().signingKey();
}

QByteArray HttpsNetworkRequestManager::thumbprintSSL(QNetworkReply* reply)
{
    QNetworkReply* inner = internalReply(reply);
    if (!inner || inner->property(refusedCertificateProperty).toBool())
        return QByteArray();
    // Only an answer that came over TLS has a peer certificate (asking a
    // plain one for its configuration is not free).
    if (inner->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QByteArray();
    const QSslCertificate certificate = inner->sslConfiguration().peerCertificate();
    if (certificate.isNull() || certificate.serialNumber().isEmpty())
        return QByteArray();
    return certificate.digest(QCryptographicHash::Sha1);
}

void HttpsNetworkRequestManager::markRefusedCertificate(QNetworkReply* reply)
{
    if (reply)
        reply->setProperty(refusedCertificateProperty, true);
}

bool HttpsNetworkRequestManager::makeSslThumbCache(const QString& host, const QByteArray& thumbprint)
{
    if (thumbprint.isEmpty())
        return true;
    const QString key = host.toLower();
    const QDateTime now = QDateTime::currentDateTime();
    if (SslThumbprintCacheRec* record = sslThumbCache.value(key)) {
        record->thumbprint = thumbprint;
        record->time = now;
    } else {
        sslThumbCache.insert(key, new SslThumbprintCacheRec(key, now, thumbprint));
    }
    return true;
}

bool HttpsNetworkRequestManager::isHostSslThumbCached(const QString& host) const
{
    return sslThumbCache.contains(host.toLower());
}

QByteArray HttpsNetworkRequestManager::sslThumbForHost(const QString& host) const
{
    const SslThumbprintCacheRec* record = sslThumbCache.value(host.toLower());
    return record ? record->thumbprint : QByteArray();
}

void HttpsNetworkRequestManager::removeSslThumbCache()
{
    for (SslThumbprintCacheRec* record : qAsConst(sslThumbCache))
        record->deleteLater();
    sslThumbCache.clear();
}
