#ifndef LIRUNDA_SERVICE_WEBAPIPROTOCOLREPLY_H
#define LIRUNDA_SERVICE_WEBAPIPROTOCOLREPLY_H

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// What a caller of the service's web API holds, whatever kind of call it made:
// the interface of a network reply without being one. Callers connect to the
// signals of signalEmmiter(), read error() and errorString() here, and read
// the body, headers and attributes from originalReply().
class WebApiProtocolReply : public QObject
{
    Q_OBJECT

public:
    explicit WebApiProtocolReply(QObject* parent = nullptr);

    WebApiProtocolReply* webApiProtocol();

    QNetworkAccessManager::Operation operation() const;
    QNetworkRequest request() const;
    QNetworkReply::NetworkError error() const;
    QUrl url() const;
    QString errorString() const;

    void setOperation(QNetworkAccessManager::Operation operation);
    void setRequest(const QNetworkRequest& request);
    // Stores the code and text; announces nothing.
    void setError(QNetworkReply::NetworkError code, const QString& text);
    void setFinished(bool finished);

    virtual void abort();
    virtual bool isFinished() const;
    virtual bool isRunning() const;
    virtual void ignoreSslErrors();
    virtual QSslConfiguration sslConfiguration() const;
    virtual void close();
    virtual bool isSequential() const;
    virtual void setUrl(const QUrl& url);
    virtual QNetworkReply* originalReply() const;
    virtual WebApiProtocolReply* signalEmmiter();

    // Values the reply's users attach to it; the reply never touches them.
    QVariantMap properties;

signals:
    void metaDataChanged();
    void finished();
    void error(QNetworkReply::NetworkError code);
    // Emitted right after error(), under the name Qt 5.15 replies use.
    void errorOccurred(QNetworkReply::NetworkError code);
    void sslErrors(const QList<QSslError>& errors);
    void readyRead();
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);

protected slots:
    // An inner reply failed: keep its code and text, report the failure and
    // the end of the call.
    void receiveError(QNetworkReply::NetworkError code);

private:
    QNetworkAccessManager::Operation m_operation = QNetworkAccessManager::UnknownOperation;
    QNetworkRequest m_request;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QUrl m_url;
    bool m_finished = true;
    bool m_sequential = false;
    QString m_errorString;
};

#endif
