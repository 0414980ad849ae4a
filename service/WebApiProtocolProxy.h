#ifndef LIRUNDA_SERVICE_WEBAPIPROTOCOLPROXY_H
#define LIRUNDA_SERVICE_WEBAPIPROTOCOLPROXY_H

#include "service/WebApiProtocolReply.h"

#include <QPointer>

// A plain web-API call: relays the signals of one ordinary network reply.
// Its own operation, request and URL stay empty; the call's URL, headers,
// status and body are read from originalReply().
class WebApiProtocolProxy : public WebApiProtocolReply
{
    Q_OBJECT

public:
    WebApiProtocolProxy(QNetworkReply* reply, QObject* parent = nullptr);
    ~WebApiProtocolProxy() override;

    bool isFinished() const override;
    bool isRunning() const override;
    QNetworkReply* originalReply() const override;

private slots:
    void processDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void processFinished();

private:
    QPointer<QNetworkReply> m_reply;
};

#endif
