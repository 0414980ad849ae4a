// Which addresses belong to the service: scheme, host and port of the portal
// and of each extra origin the deployment file names.
#include "TestMain.h"

#include "core/ServiceConfiguration.h"

class TestServiceConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { testsupport::writeServiceConfiguration(QUrl(QStringLiteral("https://127.0.0.1:9"))); }

    void serviceOriginIsSchemeHostAndPort_data()
    {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QString>("extraHosts");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("service");

        const QString https("https://portal.example");
        const QString http("http://portal.example:8080/start");
        QTest::newRow("portal") << https << "" << QUrl("https://portal.example/doc/1") << true;
        QTest::newRow("portal, explicit default port") << https << "" << QUrl("https://portal.example:443/") << true;
        QTest::newRow("portal host in capitals") << https << "" << QUrl("HTTPS://PORTAL.example/") << true;
        QTest::newRow("portal host over plain http") << https << "" << QUrl("http://portal.example/") << false;
        QTest::newRow("portal host on another port") << https << "" << QUrl("https://portal.example:8443/") << false;
        QTest::newRow("look-alike host") << https << "" << QUrl("https://portal.example.evil.example/") << false;
        QTest::newRow("subdomain of the portal") << https << "" << QUrl("https://cdn.portal.example/") << false;
        QTest::newRow("other scheme on the portal host") << https << "" << QUrl("ftp://portal.example/") << false;
        QTest::newRow("http portal with its port") << http << "" << QUrl("http://portal.example:8080/x") << true;
        QTest::newRow("http portal, https on its host") << http << "" << QUrl("https://portal.example:8080/x") << false;
        QTest::newRow("http portal, its host on port 80") << http << "" << QUrl("http://portal.example/x") << false;

        QTest::newRow("bare extra host takes the portal's scheme")
            << https << "cdn.example" << QUrl("https://cdn.example/a") << true;
        QTest::newRow("bare extra host in capitals") << https << " CDN.Example " << QUrl("https://cdn.example/a") << true;
        QTest::newRow("bare extra host, not over plain http")
            << https << "cdn.example" << QUrl("http://cdn.example/a") << false;
        QTest::newRow("bare extra host takes the default port, not the portal's")
            << http << "cdn.example" << QUrl("http://cdn.example:8080/a") << false;
        QTest::newRow("bare extra host on the default port of an http portal")
            << http << "cdn.example" << QUrl("http://cdn.example/a") << true;
        QTest::newRow("second of two extra hosts") << https << "cdn.example, files.example"
                                                   << QUrl("https://files.example/f") << true;
        QTest::newRow("full extra origin") << https << "http://files.example:8081"
                                           << QUrl("http://files.example:8081/f") << true;
        QTest::newRow("full extra origin with a slash") << https << "https://files.example:8443/"
                                                        << QUrl("https://files.example:8443/f") << true;
        QTest::newRow("full extra origin, other port") << https << "http://files.example:8081"
                                                       << QUrl("http://files.example/f") << false;
        QTest::newRow("full extra origin, other scheme") << https << "http://files.example"
                                                         << QUrl("https://files.example/f") << false;
        QTest::newRow("extra host with a path is no origin")
            << https << "cdn.example/files" << QUrl("https://cdn.example/files/a") << false;
        QTest::newRow("bare extra host with a port is no bare name")
            << https << "cdn.example:8443" << QUrl("https://cdn.example:8443/a") << false;
        QTest::newRow("extra origin with a login is no origin")
            << https << "https://user@cdn.example" << QUrl("https://cdn.example/a") << false;
        QTest::newRow("a broken entry leaves the others")
            << https << "https://cdn.example/x, files.example" << QUrl("https://files.example/a") << true;
    }

    void serviceOriginIsSchemeHostAndPort()
    {
        QFETCH(QString, portal);
        QFETCH(QString, extraHosts);
        QFETCH(QUrl, url);
        QFETCH(bool, service);
        QVariantMap extra;
        if (!extraHosts.isEmpty())
            extra.insert(QStringLiteral("ExtraHosts"), extraHosts);
        testsupport::writeServiceConfiguration(QUrl(portal), extra);
        QCOMPARE(ServiceConfiguration::instance().isServiceOrigin(url), service);
    }

    void originsAreListedWithTheirPorts()
    {
        testsupport::writeServiceConfiguration(QUrl(QStringLiteral("https://Portal.example/base")),
                                               { { QStringLiteral("ExtraHosts"),
                                                   QStringLiteral("cdn.example,http://files.example:81") } });
        QCOMPARE(ServiceConfiguration::instance().serviceOrigins(),
                 (QList<QUrl> { QUrl("https://portal.example:443"), QUrl("https://cdn.example:443"),
                                QUrl("http://files.example:81") }));
    }
};

LIRUNDA_TEST_MAIN(TestServiceConfiguration)
#include "tst_serviceconfiguration.moc"
