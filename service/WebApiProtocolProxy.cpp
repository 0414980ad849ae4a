#include "service/WebApiProtocolProxy.h"

#include "network/UnansweredRequest.h"

#include <utility>

WebApiProtocolProxy::WebApiProtocolProxy(QNetworkReply* reply, QObject* parent)
    : WebApiProtocolReply(parent)
    , m_reply(reply)
{
    if (reply)
        relay(reply);
}

void WebApiProtocolProxy::setResend(Resend resend)
{
    m_resend = std::move(resend);
}

void WebApiProtocolProxy::relay(QNetworkReply* reply)
{
    connect(reply, &QNetworkReply::finished, this, &WebApiProtocolProxy::processFinished);
    connect(reply, &QNetworkReply::readyRead, this, &WebApiProtocolReply::readyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &WebApiProtocolProxy::processError);
    connect(reply, &QNetworkReply::sslErrors, this, &WebApiProtocolReply::sslErrors);
    connect(reply, &QNetworkReply::metaDataChanged, this, &WebApiProtocolReply::metaDataChanged);
    connect(reply, &QNetworkReply::downloadProgress, this, &WebApiProtocolProxy::processDownloadProgress);
    connect(reply, &QNetworkReply::uploadProgress, this, &WebApiProtocolReply::uploadProgress);
}

WebApiProtocolProxy::~WebApiProtocolProxy()
{
    if (m_reply) {
        m_reply->deleteLater();
        m_reply.clear();
    }
}

bool WebApiProtocolProxy::isFinished() const
{
    return m_reply ? m_reply->isFinished() : true;
}

bool WebApiProtocolProxy::isRunning() const
{
    return m_reply ? m_reply->isRunning() : false;
}

QNetworkReply* WebApiProtocolProxy::originalReply() const
{
    return m_reply.data();
}

void WebApiProtocolProxy::processDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    emit downloadProgress(bytesReceived, bytesTotal);
}

void WebApiProtocolProxy::processFinished()
{
    emit finished();
}

void WebApiProtocolProxy::processError(QNetworkReply::NetworkError code)
{
    if (m_resend && unansweredRequest::maySendAgain(m_reply, m_sentAgain)) {
        ++m_sentAgain;
        if (QNetworkReply* again = m_resend()) {
            // The failed one ends unheard; its maker releases it.
            m_reply->disconnect(this);
            m_reply = again;
            relay(again);
            return;
        }
    }
    receiveError(code);
}
