#include "network/ClientSignatureReply.h"

#include "core/Constants.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/UnansweredRequest.h"
#include "service/LiruPageReply.h"

namespace {

const int unauthorizedStatus = 401;

QString undefinedReplyText()
{
    return QStringLiteral("Application error : Undefined reply");
}

} // namespace

ClientSignatureReply::ClientSignatureReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                                           QObject* parent)
    : WebApiProtocolReply(parent)
    , requestOperation(operation)
{
    manager = qobject_cast<HttpsNetworkRequestManager*>(parent);
    if (!manager) {
        setError(QNetworkReply::UnknownNetworkError, QStringLiteral("Application error : Undefined NAM"));
        return;
    }
    contentRequest = request;
    thumbprintRequest = request;
    setRequest(contentRequest);
    setUrl(contentRequest.url());
    setError(QNetworkReply::NoError, QStringLiteral("No error"));
    initThumbprintReply();
}

ClientSignatureReply::~ClientSignatureReply()
{
    for (QNetworkReply* reply : { thumbprintReply.data(), contentReply.data() }) {
        if (reply) {
            reply->disconnect(this);
            reply->deleteLater();
        }
    }
}

void ClientSignatureReply::initThumbprintReply()
{
    // A request that may change something at the service is never sent
    // twice, signed or not: its first failure is final. Otherwise only a
    // request we may still sign gets a second chance from an error; that
    // second attempt is then the call's one repeat, and the first attempt's
    // reply sends nothing again by itself.
    mayRepeat = unansweredRequest::isIdempotent(requestOperation, contentRequest);
    const bool retryOnError = mayRepeat && HttpsNetworkRequestManager::isSigningTarget(contentRequest.url())
        && !contentRequest.hasRawHeader(rawHeaders::clientSignature::name);
    if (retryOnError)
        unansweredRequest::leaveRepeatsToCaller(&thumbprintRequest);
    thumbprintReply = manager->highLevelCreateRequest(requestOperation, thumbprintRequest, QByteArray());
    if (!thumbprintReply) {
        setError(QNetworkReply::UnknownNetworkError, undefinedReplyText());
        return;
    }
    hookAttempt(thumbprintReply);
    if (retryOnError)
        connect(thumbprintReply, &QNetworkReply::errorOccurred, this, &ClientSignatureReply::sslThumbError);
    else
        connect(thumbprintReply, &QNetworkReply::errorOccurred, this, &ClientSignatureReply::contentError);
}

void ClientSignatureReply::hookAttempt(QNetworkReply* reply)
{
    connect(reply, &QNetworkReply::finished, this, &ClientSignatureReply::processReplyFinished);
    connect(reply, &QNetworkReply::uploadProgress, this, &WebApiProtocolReply::uploadProgress);
    connect(reply, &QNetworkReply::downloadProgress, this, &ClientSignatureReply::processReplyDownloadProgress);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ClientSignatureReply::fetchContentReplyMeta);
    connect(reply, &QNetworkReply::sslErrors, this, &WebApiProtocolReply::sslErrors);
}

void ClientSignatureReply::sslThumbError(QNetworkReply::NetworkError code)
{
    Q_UNUSED(code)
    if (!manager || !thumbprintReply || contentReply)
        return;
    thumbprintReply->disconnect(this);

    const QByteArray thumbprint = HttpsNetworkRequestManager::thumbprintSSL(thumbprintReply);
    manager->makeSslThumbCache(contentRequest.url().host(), thumbprint);
    manager->signBySslThumb(&contentRequest, thumbprint);
    setRequest(contentRequest);
    setUrl(contentRequest.url());

    // This is the call's repeat: its reply sends nothing again.
    QNetworkRequest retryRequest(contentRequest);
    unansweredRequest::leaveRepeatsToCaller(&retryRequest);
    contentReply = manager->highLevelCreateRequest(requestOperation, retryRequest, QByteArray());
    if (!contentReply) {
        setError(QNetworkReply::UnknownNetworkError, undefinedReplyText());
        return;
    }
    hookAttempt(contentReply);
    connect(contentReply, &QNetworkReply::errorOccurred, this, &ClientSignatureReply::contentError);
    connect(contentReply, &QNetworkReply::readyRead, this, &WebApiProtocolReply::readyRead);
    carryPageMembers(thumbprintReply, contentReply);
}

void ClientSignatureReply::carryPageMembers(QNetworkReply* from, QNetworkReply* to)
{
    // What the viewer wrote on the first page reply belongs to the retry now.
    auto* first = qobject_cast<LiruPageReply*>(from);
    auto* retry = qobject_cast<LiruPageReply*>(to);
    if (!first || !retry)
        return;
    retry->pageNumber = first->pageNumber;
    retry->requester = first->requester;
    retry->dpiRatio = first->dpiRatio;
    retry->reductionFactor = first->reductionFactor;
}

void ClientSignatureReply::contentError(QNetworkReply::NetworkError code)
{
    receiveError(code);
}

void ClientSignatureReply::processReplyFinished()
{
    QNetworkReply* reply = activeReply();
    if (!reply)
        return;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == unauthorizedStatus) {
        if (reply == thumbprintReply && mayRepeat)
            sslThumbError(reply->error());
        else
            contentError(reply->error());
        return;
    }
    setFinished(true);
    if (reply->error() != QNetworkReply::NoError) {
        emit finished();
        return;
    }
    if (manager)
        manager->makeSslThumbCache(reply->url().host(), HttpsNetworkRequestManager::thumbprintSSL(reply));
    fetchReplyMeta(reply);
    emit finished();
}

void ClientSignatureReply::fetchReplyMeta(const QNetworkReply* reply)
{
    Q_UNUSED(reply)
    emit metaDataChanged();
}

void ClientSignatureReply::fetchContentReplyMeta()
{
    fetchReplyMeta(activeReply());
}

void ClientSignatureReply::processReplyDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    emit downloadProgress(bytesReceived, bytesTotal);
}

QNetworkReply* ClientSignatureReply::activeReply() const
{
    return contentReply ? contentReply.data() : thumbprintReply.data();
}

void ClientSignatureReply::abort()
{
    if (QNetworkReply* reply = activeReply())
        reply->abort();
}

bool ClientSignatureReply::isFinished() const
{
    QNetworkReply* reply = activeReply();
    return reply ? reply->isFinished() : true;
}

bool ClientSignatureReply::isRunning() const
{
    QNetworkReply* reply = activeReply();
    return reply ? reply->isRunning() : false;
}

void ClientSignatureReply::ignoreSslErrors()
{
    if (QNetworkReply* reply = activeReply())
        reply->ignoreSslErrors();
}

void ClientSignatureReply::close()
{
    if (QNetworkReply* reply = activeReply())
        reply->close();
}

bool ClientSignatureReply::isSequential() const
{
    QNetworkReply* reply = activeReply();
    return reply ? reply->isSequential() : WebApiProtocolReply::isSequential();
}

QNetworkReply* ClientSignatureReply::originalReply() const
{
    return activeReply();
}

qint64 ClientSignatureReply::bytesAvailable() const
{
    QNetworkReply* reply = activeReply();
    return reply ? reply->bytesAvailable() : 0;
}

qint64 ClientSignatureReply::pos() const
{
    QNetworkReply* reply = activeReply();
    return reply ? reply->pos() : 0;
}

qint64 ClientSignatureReply::size() const
{
    QNetworkReply* reply = activeReply();
    return reply ? reply->size() : 0;
}

void ClientSignatureReply::setReadBufferSize(qint64 size)
{
    if (QNetworkReply* reply = activeReply())
        reply->setReadBufferSize(size);
}

bool ClientSignatureReply::atEnd() const
{
    QNetworkReply* reply = activeReply();
    return reply ? reply->atEnd() : true;
}

bool ClientSignatureReply::reset()
{
    QNetworkReply* reply = activeReply();
    return reply ? reply->reset() : false;
}

bool ClientSignatureReply::canReadLine() const
{
    return false;
}

qint64 ClientSignatureReply::writeData(const char* data, qint64 size)
{
    QNetworkReply* reply = activeReply();
    return reply ? reply->write(data, size) : -1;
}

qint64 ClientSignatureReply::readData(char* data, qint64 maxSize)
{
    QNetworkReply* reply = activeReply();
    return reply ? reply->read(data, maxSize) : -1;
}
