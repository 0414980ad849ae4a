// Certificate errors and the user's acceptance of a certificate. The test CA
// is not trusted here, so every certificate of the fake service is refused
// until the user accepts it.
#include "FakeService.h"
#include "TestMain.h"

#include <QSslCertificate>
#include "network_support.h"

#include "network/NetworkAccessManagerEx.h"

#include <QNetworkReply>

class TestCertificates : public QObject
{
    Q_OBJECT

private:
    FakeService m_service { FakeService::Transport::Https };

    QNetworkReply::NetworkError fetch(NetworkAccessManagerEx& manager, const QString& host)
    {
        // Each attempt on a fresh connection, so the certificate is presented again.
        manager.clearConnectionCache();
        QUrl url = m_service.url(QStringLiteral("/page"));
        url.setHost(host);
        QNetworkReply* reply = manager.get(QNetworkRequest(url));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(10000))
            qWarning("no answer from %s", qPrintable(url.toString()));
        reply->deleteLater();
        return reply->error();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_service.route(QStringLiteral("/page"), FakeResponse::ok("page"));
    }

    void acceptanceHoldsForTheCertificateTheUserSaw()
    {
        NetworkAccessManagerEx manager(LirundaApplication::hardwareHasher());
        const QString host = QStringLiteral("localhost");
        m_service.useCertificate(QStringLiteral("selfsigned"));
        QCOMPARE(fetch(manager, host), QNetworkReply::SslHandshakeFailedError);

        manager.registerUserAcceptedUrl(QUrl(QStringLiteral("https://LocalHost/page?x=1")));
        QCOMPARE(fetch(manager, host), QNetworkReply::NoError);
        QCOMPARE(fetch(manager, host), QNetworkReply::NoError);

        // The host turns up with another certificate: refused again until
        // the user accepts that one as well.
        m_service.useCertificate(QStringLiteral("other"));
        QCOMPARE(fetch(manager, host), QNetworkReply::SslHandshakeFailedError);
        manager.registerUserAcceptedUrl(QUrl(QStringLiteral("https://localhost/")));
        QCOMPARE(fetch(manager, host), QNetworkReply::NoError);

        m_service.useCertificate(QStringLiteral("selfsigned"));
        QCOMPARE(fetch(manager, host), QNetworkReply::SslHandshakeFailedError);

        // Acceptance belongs to the host it was given for.
        QCOMPARE(fetch(manager, QStringLiteral("127.0.0.1")), QNetworkReply::SslHandshakeFailedError);
    }

    void acceptanceNamesTheCertificateThatWasShown()
    {
        // The warning page showed one certificate; before the user clicks
        // Continue the host presents another. Only the one shown is accepted.
        NetworkAccessManagerEx manager(LirundaApplication::hardwareHasher());
        const QString host = QStringLiteral("localhost");
        const QList<QSslCertificate> shown = QSslCertificate::fromPath(testsupport::certificatePath(QStringLiteral("selfsigned.pem")));
        QCOMPARE(shown.size(), 1);
        m_service.useCertificate(QStringLiteral("selfsigned"));
        QCOMPARE(fetch(manager, host), QNetworkReply::SslHandshakeFailedError);
        m_service.useCertificate(QStringLiteral("other"));
        QCOMPARE(fetch(manager, host), QNetworkReply::SslHandshakeFailedError);

        manager.registerUserAcceptedCertificate(QUrl(QStringLiteral("https://localhost/page")),
                                                shown.first().digest(QCryptographicHash::Sha256));
        QCOMPARE(fetch(manager, host), QNetworkReply::SslHandshakeFailedError);
        m_service.useCertificate(QStringLiteral("selfsigned"));
        QCOMPARE(fetch(manager, host), QNetworkReply::NoError);
    }

    void acceptingAHostThatWasNeverRefusedAcceptsNothing()
    {
        NetworkAccessManagerEx manager(LirundaApplication::hardwareHasher());
        m_service.useCertificate(QStringLiteral("selfsigned"));
        manager.registerUserAcceptedUrl(QUrl(QStringLiteral("https://localhost/")));
        QCOMPARE(fetch(manager, QStringLiteral("localhost")), QNetworkReply::SslHandshakeFailedError);
    }
};

LIRUNDA_TEST_MAIN(TestCertificates)
#include "tst_certificates.moc"
