#ifndef LIRUNDA_NETWORK_NETWORKREPLYEX_H
#define LIRUNDA_NETWORK_NETWORKREPLYEX_H

#include "network/MetaCopyingReply.h"

#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;

// A reply that follows redirects by itself: every hop is a GET through the
// manager that is its parent. To its consumer it is one reply with the
// metadata and body of the last hop, or one error. It never emits readyRead();
// read the body after finished().
class NetworkReplyEx : public MetaCopyingReply
{
    Q_OBJECT

public:
    NetworkReplyEx(const QNetworkRequest& request, QObject* parent);
    ~NetworkReplyEx() override;

    // The reply of the current hop; null when none could be made.
    QNetworkReply* internalReply() const;
    // The next hop for a redirect target, or an empty URL when the chain ends.
    QUrl redirectUrl(const QUrl& target, const QUrl& current) const;
    void fetchReplyMeta(const QNetworkReply* reply);

    void close() override;
    qint64 size() const override;
    qint64 bytesAvailable() const override;
    void abort() override;
    void setReadBufferSize(qint64 size) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private slots:
    void processReplyDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void processReplyFinished();

private:
    void fail(QNetworkReply::NetworkError code, const QString& text);
    void sendHop(const QNetworkRequest& request);

    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_currentReply;
    bool m_progressStarted = false;
    int m_successfulReplies = 0;
    // How often a request failed unsent and was sent again.
    int m_sentAgain = 0;
    QUrl m_currentUrl;
};

#endif
