#ifndef LIRUNDA_TESTS_FAKESERVICE_H
#define LIRUNDA_TESTS_FAKESERVICE_H

#include "FakeHttp.h"

#include <QList>
#include <QRegularExpression>
#include <QTcpServer>

// The document service as the tests see it: HTTP or HTTPS on 127.0.0.1, a
// route table, and a log of every request it received. Routes match the
// path exactly or with '*' wildcards; the newest matching route wins; a
// request nothing matches gets 404.
class FakeService : public QTcpServer
{
    Q_OBJECT

public:
    enum class Transport { Http, Https };

    explicit FakeService(Transport transport = Transport::Http, QObject* parent = nullptr);
    ~FakeService() override;

    // Listens on 127.0.0.1 (an ephemeral port unless one is given).
    bool start(quint16 port = 0);
    // The certificate and key the https side presents (file names in the
    // test certificate folder); "server" by default.
    void useCertificate(const QString& name);
    // Sends each write at once (TCP_NODELAY), as production web servers do:
    // without it an answer's head and body, written apart, can wait for the
    // client's delayed acknowledgement (about 40 ms on Linux).
    void setLowDelay(bool on) { m_lowDelay = on; }

    Transport transport() const { return m_transport; }
    quint16 port() const { return serverPort(); }
    QUrl baseUrl() const;
    // An address on this service: a path, optionally with a query.
    QUrl url(const QString& pathAndQuery) const;

    void route(const QByteArray& method, const QString& pattern, FakeHandler handler);
    void route(const QString& pattern, FakeHandler handler);
    void route(const QString& pattern, const FakeResponse& response);
    void clearRoutes();

    QList<FakeRequest> requests() const { return m_requests; }
    QList<FakeRequest> requestsTo(const QString& path) const;
    FakeRequest lastRequest() const;
    int requestCount() const { return m_requests.size(); }
    void clearRequests() { m_requests.clear(); }
    int connectionCount() const { return m_connections; }

    // Used by the connections.
    FakeResponse answer(FakeRequest& request);

signals:
    void requestArrived();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Route
    {
        QByteArray method; // empty: any
        QRegularExpression pattern;
        FakeHandler handler;
    };

    Transport m_transport;
    QString m_certificateName = QStringLiteral("server");
    QList<Route> m_routes;
    QList<FakeRequest> m_requests;
    int m_connections = 0;
    bool m_lowDelay = false;
};

#endif
