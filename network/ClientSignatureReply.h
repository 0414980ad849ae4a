#ifndef LIRUNDA_NETWORK_CLIENTSIGNATUREREPLY_H
#define LIRUNDA_NETWORK_CLIENTSIGNATUREREPLY_H

#include "service/WebApiProtocolReply.h"

#include <QPointer>

class HttpsNetworkRequestManager;

// A signed web-API call. While the host's certificate thumbprint is unknown
// the first attempt goes out unsigned; when it fails (or is answered 401) the
// request is signed with the thumbprint that attempt saw and sent once more.
// That second attempt, or else one sending again of a request Qt failed
// unsent, is the one repeat of a call; a POST gets none.
// The consumer sees one reply throughout, following whichever attempt is
// active; the failure of a retried first attempt never reaches it.
class ClientSignatureReply : public WebApiProtocolReply
{
    Q_OBJECT

public:
    ClientSignatureReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                         QObject* parent);
    ~ClientSignatureReply() override;

    // The retry once it exists, else the first attempt.
    QNetworkReply* activeReply() const;

    void abort() override;
    bool isFinished() const override;
    bool isRunning() const override;
    void ignoreSslErrors() override;
    void close() override;
    bool isSequential() const override;
    QNetworkReply* originalReply() const override;

    virtual qint64 bytesAvailable() const;
    virtual qint64 pos() const;
    virtual qint64 size() const;
    virtual void setReadBufferSize(qint64 size);
    virtual bool atEnd() const;
    virtual bool reset();
    virtual bool canReadLine() const;
    virtual qint64 writeData(const char* data, qint64 size);
    virtual qint64 readData(char* data, qint64 maxSize);

    void fetchReplyMeta(const QNetworkReply* reply);

private slots:
    void processReplyDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void processReplyFinished();
    void fetchContentReplyMeta();
    void sslThumbError(QNetworkReply::NetworkError code);
    void contentError(QNetworkReply::NetworkError code);

private:
    void initThumbprintReply();
    void hookAttempt(QNetworkReply* reply);
    // Hands the page reply's own members on to its retry.
    static void carryPageMembers(QNetworkReply* from, QNetworkReply* to);

    HttpsNetworkRequestManager* manager = nullptr;
    QNetworkRequest contentRequest;
    QNetworkRequest thumbprintRequest;
    QPointer<QNetworkReply> contentReply;
    QPointer<QNetworkReply> thumbprintReply;
    QNetworkAccessManager::Operation requestOperation;
    // Whether the call may be sent a second time: only GET and HEAD.
    bool mayRepeat = false;
};

#endif
