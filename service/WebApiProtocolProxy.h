#ifndef LIRUNDA_SERVICE_WEBAPIPROTOCOLPROXY_H
#define LIRUNDA_SERVICE_WEBAPIPROTOCOLPROXY_H

#include "service/WebApiProtocolReply.h"

#include <QPointer>

#include <functional>

// A plain web-API call: relays the signals of one ordinary network reply.
// Its own operation, request and URL stay empty; the call's URL, headers,
// status and body are read from originalReply().
class WebApiProtocolProxy : public WebApiProtocolReply
{
    Q_OBJECT

public:
    // Makes the same request once more, in a new reply.
    using Resend = std::function<QNetworkReply*()>;

    WebApiProtocolProxy(QNetworkReply* reply, QObject* parent = nullptr);
    ~WebApiProtocolProxy() override;

    // A GET or HEAD that failed unsent (see unansweredRequest) is replaced
    // by one this makes, once; the call goes on with it.
    void setResend(Resend resend);

    bool isFinished() const override;
    bool isRunning() const override;
    QNetworkReply* originalReply() const override;

private slots:
    void processDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void processFinished();
    void processError(QNetworkReply::NetworkError code);

private:
    void relay(QNetworkReply* reply);

    QPointer<QNetworkReply> m_reply;
    Resend m_resend;
    int m_sentAgain = 0;
};

#endif
