#include "service/WebApiProtocolProxy.h"

WebApiProtocolProxy::WebApiProtocolProxy(QNetworkReply* reply, QObject* parent)
    : WebApiProtocolReply(parent)
    , m_reply(reply)
{
    if (!reply)
        return;
    connect(reply, &QNetworkReply::finished, this, &WebApiProtocolProxy::processFinished);
    connect(reply, &QNetworkReply::readyRead, this, &WebApiProtocolReply::readyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &WebApiProtocolProxy::receiveError);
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
