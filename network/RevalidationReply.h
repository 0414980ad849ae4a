#ifndef LIRUNDA_NETWORK_REVALIDATIONREPLY_H
#define LIRUNDA_NETWORK_REVALIDATIONREPLY_H

#include <QNetworkReply>
#include <QPointer>

#include <functional>

// A reply of Qt's whose request revalidates a cached entry, passed through
// as it is but for one answer: "304 Not Modified" when the entry is no
// longer there to answer with.
//
// Qt asks the server with the entry's validators and, on 304, answers with
// the entry's body. When the entry went in between (the cache's expiry, a
// clearing, a damaged body), Qt hands the 304 on as an empty success. This
// reply then drops that answer unseen and sends the request once more, past
// the cache. Nothing reaches the caller from a dropped answer.
class RevalidationReply : public QNetworkReply
{
    Q_OBJECT

public:
    // Sends a request past the cache; the reply it returns is ours.
    using SendPastCache = std::function<QNetworkReply*(const QNetworkRequest&)>;

    RevalidationReply(QNetworkReply* reply, SendPastCache sendPastCache, QObject* parent = nullptr);
    ~RevalidationReply() override;

    void abort() override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    void setReadBufferSize(qint64 size) override;
    void ignoreSslErrors() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    void ignoreSslErrorsImplementation(const QList<QSslError>& errors) override;
    void sslConfigurationImplementation(QSslConfiguration& configuration) const override;

private:
    void adopt(QNetworkReply* reply);
    void release();
    // The reply's head has come: passed on (announced with metaDataChanged()
    // when Qt announced it), or the answer dropped.
    void takeHead(bool announce);
    void takeEnd();
    bool notModified() const;

    QPointer<QNetworkReply> m_reply;
    SendPastCache m_sendPastCache;
    bool m_headTaken = false;
    bool m_sentPastCache = false;
};

#endif
