#include "network/RevalidationReply.h"

#include "network/ReplyInactivityWatch.h"

#include <QSslConfiguration>

namespace {

const int notModifiedStatus = 304;

// What a caller reads of a reply's head besides its headers.
const QNetworkRequest::Attribute headAttributes[] = {
    QNetworkRequest::HttpStatusCodeAttribute,    QNetworkRequest::HttpReasonPhraseAttribute,
    QNetworkRequest::RedirectionTargetAttribute, QNetworkRequest::ConnectionEncryptedAttribute,
    QNetworkRequest::SourceIsFromCacheAttribute, QNetworkRequest::HttpPipeliningWasUsedAttribute,
    QNetworkRequest::Http2WasUsedAttribute,      QNetworkRequest::OriginalContentLengthAttribute,
};

} // namespace

RevalidationReply::RevalidationReply(QNetworkReply* reply, SendPastCache sendPastCache, QObject* parent)
    : QNetworkReply(parent)
    , m_sendPastCache(std::move(sendPastCache))
{
    // The caller's request, as it asked it: a request made from this one
    // (a redirect's next hop) is the caller's again.
    setOperation(reply->operation());
    setRequest(reply->request());
    setUrl(reply->url());
    open(QIODevice::ReadOnly);
    adopt(reply);
}

RevalidationReply::~RevalidationReply()
{
    release();
}

void RevalidationReply::adopt(QNetworkReply* reply)
{
    m_reply = reply;
    m_headTaken = false;
    reply->setReadBufferSize(readBufferSize());
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { takeHead(true); });
    connect(reply, &QIODevice::readyRead, this, [this] {
        if (m_headTaken)
            emit readyRead();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_headTaken)
            emit downloadProgress(received, total);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, &QNetworkReply::uploadProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, [this](QNetworkReply::NetworkError code) {
        if (!m_headTaken && notModified())
            return; // dropped with its answer
        if (ReplyInactivityWatch::hasTimedOut(m_reply))
            ReplyInactivityWatch::markTimedOut(this);
        setError(code, m_reply->errorString());
        emit errorOccurred(code);
    });
    connect(reply, &QNetworkReply::finished, this, &RevalidationReply::takeEnd);
    connect(reply, &QNetworkReply::sslErrors, this, &QNetworkReply::sslErrors);
    connect(reply, &QNetworkReply::encrypted, this, &QNetworkReply::encrypted);
    connect(reply, &QNetworkReply::redirected, this, &QNetworkReply::redirected);
    // A synchronous request has its answer already.
    if (reply->isFinished())
        takeEnd();
}

void RevalidationReply::release()
{
    QNetworkReply* reply = m_reply.data();
    m_reply.clear();
    if (!reply)
        return;
    reply->disconnect(this);
    // Deleting a reply of Qt's ends its transfer.
    reply->deleteLater();
}

bool RevalidationReply::notModified() const
{
    return m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == notModifiedStatus;
}

void RevalidationReply::takeHead(bool announce)
{
    if (!m_headTaken && notModified()) {
        if (m_sentPastCache) {
            // A 304 to a request that named no entry has no body to give.
            release();
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, notModifiedStatus);
            setError(QNetworkReply::ProtocolFailure,
                     QStringLiteral("The server answered \"Not Modified\" without a copy to answer with"));
            setFinished(true);
            emit errorOccurred(QNetworkReply::ProtocolFailure);
            emit finished();
            return;
        }
        QNetworkRequest request = m_reply->request();
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        release();
        m_sentPastCache = true;
        QNetworkReply* again = m_sendPastCache ? m_sendPastCache(request) : nullptr;
        if (!again) {
            setError(QNetworkReply::UnknownNetworkError, QStringLiteral("Application error : Undefined reply"));
            setFinished(true);
            emit errorOccurred(QNetworkReply::UnknownNetworkError);
            emit finished();
            return;
        }
        adopt(again);
        return;
    }
    m_headTaken = true;
    setUrl(m_reply->url());
    const QList<QNetworkReply::RawHeaderPair> headers = m_reply->rawHeaderPairs();
    for (const QNetworkReply::RawHeaderPair& header : headers)
        setRawHeader(header.first, header.second);
    for (QNetworkRequest::Attribute attribute : headAttributes)
        setAttribute(attribute, m_reply->attribute(attribute));
    if (announce)
        emit metaDataChanged();
}

void RevalidationReply::takeEnd()
{
    if (!m_headTaken) {
        // An error before any head, or a head Qt never announced.
        takeHead(false);
        if (!m_headTaken)
            return; // dropped and sent again, or failed
    }
    if (ReplyInactivityWatch::hasTimedOut(m_reply))
        ReplyInactivityWatch::markTimedOut(this);
    for (QNetworkRequest::Attribute attribute : headAttributes)
        setAttribute(attribute, m_reply->attribute(attribute));
    setError(m_reply->error(), m_reply->errorString());
    setFinished(true);
    emit finished();
}

void RevalidationReply::abort()
{
    if (m_reply && !isFinished())
        m_reply->abort();
}

void RevalidationReply::close()
{
    if (m_reply && !isFinished())
        m_reply->close();
    QNetworkReply::close();
}

qint64 RevalidationReply::bytesAvailable() const
{
    return QNetworkReply::bytesAvailable() + (m_headTaken && m_reply ? m_reply->bytesAvailable() : 0);
}

void RevalidationReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    if (m_reply)
        m_reply->setReadBufferSize(size);
}

void RevalidationReply::ignoreSslErrors()
{
    QNetworkReply::ignoreSslErrors();
    if (m_reply)
        m_reply->ignoreSslErrors();
}

qint64 RevalidationReply::readData(char* data, qint64 maxSize)
{
    if (!m_headTaken || !m_reply)
        return isFinished() ? -1 : 0;
    return m_reply->read(data, maxSize);
}

void RevalidationReply::ignoreSslErrorsImplementation(const QList<QSslError>& errors)
{
    if (m_reply)
        m_reply->ignoreSslErrors(errors);
}

void RevalidationReply::sslConfigurationImplementation(QSslConfiguration& configuration) const
{
    if (m_reply)
        configuration = m_reply->sslConfiguration();
}
