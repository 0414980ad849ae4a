#include "network/NetworkReplyEx.h"

#include "network/ReplyInactivityWatch.h"
#include "network/UnansweredRequest.h"

#include <QNetworkAccessManager>

namespace {

// Five replies may come back without error; the sixth ends the chain.
const int maxSuccessfulReplies = 5;

QString undefinedReplyText()
{
    return QStringLiteral("Application error : Undefined reply");
}

} // namespace

NetworkReplyEx::NetworkReplyEx(const QNetworkRequest& request, QObject* parent)
    : MetaCopyingReply(parent)
{
    setError(QNetworkReply::NoError, QStringLiteral("No error"));
    m_manager = qobject_cast<QNetworkAccessManager*>(parent);
    if (!m_manager) {
        setError(QNetworkReply::UnknownNetworkError, QStringLiteral("Application error : Undefined NAM"));
        return;
    }
    QNetworkReply* reply = m_manager->get(request);
    if (!reply) {
        setError(QNetworkReply::UnknownNetworkError, undefinedReplyText());
        return;
    }
    m_currentReply = reply;
    m_currentUrl = reply->url();
    connect(reply, &QNetworkReply::downloadProgress, this, &NetworkReplyEx::processReplyDownloadProgress);
    connect(reply, &QNetworkReply::finished, this, &NetworkReplyEx::processReplyFinished);
    open(QIODevice::ReadOnly);
}

NetworkReplyEx::~NetworkReplyEx()
{
    if (m_currentReply) {
        m_currentReply->disconnect(this);
        m_currentReply->deleteLater();
    }
}

QNetworkReply* NetworkReplyEx::internalReply() const
{
    return m_currentReply.data();
}

QUrl NetworkReplyEx::redirectUrl(const QUrl& target, const QUrl& current) const
{
    QUrl result = target;
    if (result.isEmpty())
        return result;
    if (result.isRelative()) {
        // A relative path ("next", "../a") only makes sense below the current
        // path; with just the host put in front it would be no valid URL.
        if (!result.path().isEmpty() && !result.path().startsWith(QLatin1Char('/'))) {
            const QUrl resolved = current.resolved(QUrl(result.path(QUrl::FullyEncoded)));
            result.setPath(resolved.path(QUrl::FullyEncoded));
        }
        result.setHost(current.host());
        result.setScheme(current.scheme());
        result.setPort(current.port());
    }
    if (result == current)
        result.clear();
    return result;
}

void NetworkReplyEx::fetchReplyMeta(const QNetworkReply* reply)
{
    copyReplyMeta(reply);
}

void NetworkReplyEx::close()
{
    if (m_currentReply && m_currentReply->isRunning())
        m_currentReply->close();
}

qint64 NetworkReplyEx::size() const
{
    return m_currentReply ? m_currentReply->size() : -1;
}

qint64 NetworkReplyEx::bytesAvailable() const
{
    // What our own device buffer already holds comes first.
    return m_currentReply ? QNetworkReply::bytesAvailable() + m_currentReply->bytesAvailable() : -1;
}

qint64 NetworkReplyEx::readData(char* data, qint64 maxSize)
{
    return m_currentReply ? m_currentReply->read(data, maxSize) : -1;
}

void NetworkReplyEx::abort()
{
    if (m_currentReply && m_currentReply->isRunning())
        m_currentReply->abort();
}

void NetworkReplyEx::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    if (m_currentReply)
        m_currentReply->setReadBufferSize(size);
}

void NetworkReplyEx::processReplyDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (bytesTotal <= 0)
        return;
    if (!m_progressStarted) {
        // A complete body before anything was shown is typically that of a
        // short redirect answer: it would make the bar jump to the end.
        if (bytesReceived == bytesTotal)
            return;
        m_progressStarted = true;
    }
    emit downloadProgress(bytesReceived, bytesTotal);
}

void NetworkReplyEx::processReplyFinished()
{
    QNetworkReply* reply = m_currentReply.data();
    if (!reply)
        return;

    if (reply->error() != QNetworkReply::NoError) {
        if (unansweredRequest::maySendAgain(reply, m_sentAgain)) {
            // Failed with another request's connection, never sent.
            ++m_sentAgain;
            sendHop(reply->request());
            return;
        }
        fetchReplyMeta(reply);
        if (ReplyInactivityWatch::hasTimedOut(reply))
            ReplyInactivityWatch::markTimedOut(this);
        fail(ReplyInactivityWatch::errorOf(reply), ReplyInactivityWatch::errorStringOf(reply));
        return;
    }

    if (++m_successfulReplies > maxSuccessfulReplies) {
        reply->disconnect(this);
        fetchReplyMeta(reply);
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("Error : Too many redirections"));
        return;
    }

    const QUrl next = redirectUrl(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl(), m_currentUrl);
    m_currentUrl = next;
    if (next.isEmpty()) {
        fetchReplyMeta(reply);
        setFinished(true);
        emit finished();
        return;
    }

    QNetworkRequest request = reply->request();
    request.setUrl(next);
    sendHop(request);
}

// The current hop's reply goes; the request goes out in a new one.
void NetworkReplyEx::sendHop(const QNetworkRequest& request)
{
    QNetworkReply* previous = m_currentReply.data();
    if (previous) {
        previous->disconnect(this);
        previous->deleteLater();
    }
    QNetworkReply* nextReply = m_manager->get(request);
    m_currentReply = nextReply;
    if (!nextReply) {
        fail(QNetworkReply::UnknownNetworkError, undefinedReplyText());
        return;
    }
    nextReply->setReadBufferSize(readBufferSize());
    connect(nextReply, &QNetworkReply::finished, this, &NetworkReplyEx::processReplyFinished);
    connect(nextReply, &QNetworkReply::downloadProgress, this, &NetworkReplyEx::processReplyDownloadProgress);
    connect(nextReply, &QNetworkReply::metaDataChanged, this, &QNetworkReply::metaDataChanged);
}

void NetworkReplyEx::fail(QNetworkReply::NetworkError code, const QString& text)
{
    setError(code, text);
    setFinished(true);
    // QNetworkReply passes errorOccurred() on to its older error() signal.
    emit errorOccurred(code);
    emit finished();
}
