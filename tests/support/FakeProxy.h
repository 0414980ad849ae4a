#ifndef LIRUNDA_TESTS_FAKEPROXY_H
#define LIRUNDA_TESTS_FAKEPROXY_H

#include "FakeHttp.h"

#include <QList>
#include <QNetworkProxy>
#include <QTcpServer>

// An HTTP proxy on 127.0.0.1. While credentials are required it answers 407
// with a Basic challenge until a request carries them; then it forwards the
// request to the port the target names, always on 127.0.0.1 (whatever host
// the target names, so a client that never proxies loopback hosts can still
// be sent through it), and relays the answer. Plain http only.
class FakeProxy : public QTcpServer
{
    Q_OBJECT

public:
    explicit FakeProxy(QObject* parent = nullptr);
    ~FakeProxy() override;

    bool start();
    quint16 port() const { return serverPort(); }
    // This proxy as a client configures it, without credentials.
    QNetworkProxy proxy() const;

    // An empty user name lets every request through.
    void requireCredentials(const QString& user, const QString& password);
    QByteArray expectedAuthorization() const { return m_expected; }

    // Every request as it arrived, challenged or forwarded.
    QList<FakeRequest> requests() const { return m_requests; }
    int challengeCount() const { return m_challenges; }
    int forwardedCount() const { return m_forwarded; }

    // Used by the connections.
    bool admits(const FakeRequest& request);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QByteArray m_expected;
    QList<FakeRequest> m_requests;
    int m_challenges = 0;
    int m_forwarded = 0;
};

#endif
