// The cookie jar on a network manager talking to the fake service: cookies
// the service sets come back with later requests, only where they belong,
// and persistent ones outlive the jar.
#include "FakeService.h"
#include "TestMain.h"

#include "core/Constants.h"
#include "core/LirundaSettings.h"
#include "network/NetworkCookieJarEx.h"
#include "network/NetworkDualCache.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
// Attribute text appended to a name=value pair. An expiry date makes the cookie persistent;
// without one it ends with the session.
const QByteArray future = "; Expires=Fri, 01 Jan 2100 00:00:00 GMT";

// Runs one GET to its end and reports whether it succeeded. A reply that has not finished after 10
// seconds counts as a failure.
bool fetch(QNetworkAccessManager& manager, const QUrl& url)
{
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    const bool done = reply->isFinished() || finished.wait(10000);
    // Deletion waits until control returns to the event loop, so reading error() on the next line
    // is still valid.
    reply->deleteLater();
    return done && reply->error() == QNetworkReply::NoError;
}
} // namespace

// Each test sets m_setCookies, requests /set so that the service hands those cookies out, then
// requests another path and reads the Cookie header the service received. The jar is thus judged
// by what reaches the server, not by its own state. Both services share the one cookie list.
class TestCookieService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        testsupport::trustTestCertificateAuthority();
        QVERIFY(m_http.start());
        QVERIFY(m_https.start());
        for (FakeService* service : {&m_http, &m_https}) {
            service->route(QStringLiteral("/*"), FakeResponse::ok("page"));
            // The handler reads m_setCookies when a request arrives, not when the route is
            // registered, so a test can change the cookies without touching the routes.
            service->route(QStringLiteral("/set"), [this](const FakeRequest&) {
                FakeResponse response = FakeResponse::ok("set");
                for (const QByteArray& cookie : qAsConst(m_setCookies))
                    response.setCookie(cookie);
                return response;
            });
        }
    }

    // Qt Test calls this before each test function and each data row, so cookies stored on disk by
    // one row cannot turn up in the next. The temporary jar serves to tell where the folder is.
    void init() { QDir(NetworkCookieJarEx().cookiesStorage()).removeRecursively(); }

    // The addresses are shorthand resolved by address(), not real URLs. An empty cookieHeader
    // means the cookie must not be sent.
    void cookiesGoWhereTheyBelong_data()
    {
        QTest::addColumn<QString>("setAt");
        QTest::addColumn<QByteArray>("setCookie");
        QTest::addColumn<QString>("requestTo");
        QTest::addColumn<QByteArray>("cookieHeader");

        QTest::newRow("sent back to the host that set it") << "http:/set" << QByteArray("a=1; Path=/") << "http:/doc" << QByteArray("a=1");
        QTest::newRow("not sent to another name of the same server")
            << "http:/set" << QByteArray("a=1; Path=/") << "localhost:/doc" << QByteArray();
        QTest::newRow("path-limited cookie sent inside its path")
            << "http:/set" << QByteArray("a=1; Path=/docs") << "http:/docs/1" << QByteArray("a=1");
        QTest::newRow("path-limited cookie not sent outside its path")
            << "http:/set" << QByteArray("a=1; Path=/docs") << "http:/other" << QByteArray();
        QTest::newRow("secure cookie sent over https") << "https:/set" << QByteArray("a=1; Secure; Path=/") << "https:/doc"
                                                      << QByteArray("a=1");
        QTest::newRow("secure cookie not sent over http") << "https:/set" << QByteArray("a=1; Secure; Path=/") << "http:/doc"
                                                         << QByteArray();
        QTest::newRow("cookie of another domain refused") << "http:/set" << QByteArray("a=1; Path=/; Domain=example.com")
                                                         << "http:/doc" << QByteArray();
    }

    void cookiesGoWhereTheyBelong()
    {
        QFETCH(QString, setAt);
        QFETCH(QByteArray, setCookie);
        QFETCH(QString, requestTo);
        QFETCH(QByteArray, cookieHeader);

        m_setCookies = {setCookie};
        QNetworkAccessManager manager;
        // The manager takes ownership of the jar and deletes it along with itself.
        manager.setCookieJar(new NetworkCookieJarEx);
        QVERIFY(fetch(manager, address(setAt)));
        QVERIFY(fetch(manager, address(requestTo)));
        // The request must be read from the service that received it; "localhost:/doc" falls to
        // m_http, since it is the http service under another name.
        FakeService& service = requestTo.startsWith(QLatin1String("https")) ? m_https : m_http;
        // A null and an empty QByteArray compare equal, so a request without cookies matches the
        // rows that expect none.
        QCOMPARE(service.lastRequest().header("cookie"), cookieHeader);
    }

    void persistentCookiesOutliveTheJar()
    {
        // One cookie has an expiry date and one has none, so after the restart the header must
        // shrink from both to kept=1.
        m_setCookies = {"kept=1; Path=/" + future, "session=1; Path=/"};
        {
            // The inner scope destroys the manager, and its jar with it, before the second jar is
            // created.
            QNetworkAccessManager manager;
            manager.setCookieJar(new NetworkCookieJarEx);
            QVERIFY(fetch(manager, address(QStringLiteral("http:/set"))));
            QVERIFY(fetch(manager, address(QStringLiteral("http:/doc"))));
            const QByteArray sent = m_http.lastRequest().header("cookie");
            // Either order of the two cookies is accepted.
            QVERIFY2(sent == "kept=1; session=1" || sent == "session=1; kept=1", sent.constData());
        }

        // The response cache shares the folder: clearing it leaves the cookies alone.
        NetworkDualCache cache;
        cache.setDiskCacheDirectory(LirundaSettings::appDataPath() + '/' + QCoreApplication::applicationName() + '/'
                                    + defaultSettings::diskCacheDir);
        cache.clear();

        QNetworkAccessManager restarted;
        restarted.setCookieJar(new NetworkCookieJarEx);
        // This asks for /doc because /set would hand the cookies out again; here kept=1 can come
        // only from what the first jar stored.
        QVERIFY(fetch(restarted, address(QStringLiteral("http:/doc"))));
        QCOMPARE(m_http.lastRequest().header("cookie"), QByteArray("kept=1"));
    }

private:
    // "http:/path", "https:/path" or "localhost:/path": the path on the
    // http or https service, or on the http one by the name localhost.
    QUrl address(const QString& where) const
    {
        // The text before the first colon picks the service and the rest is the path:
        // "localhost:/doc" gives localhost and /doc.
        const QString kind = where.section(QLatin1Char(':'), 0, 0);
        const QString path = where.section(QLatin1Char(':'), 1);
        QUrl url = (kind == QLatin1String("https") ? m_https : m_http).url(path);
        // Only the host name is replaced, so the port still leads to the http service.
        if (kind == QLatin1String("localhost"))
            url.setHost(QStringLiteral("localhost"));
        return url;
    }

    FakeService m_http{FakeService::Transport::Http};
    FakeService m_https{FakeService::Transport::Https};
    QList<QByteArray> m_setCookies;
};

LIRUNDA_TEST_MAIN(TestCookieService)
#include "tst_cookieservice.moc"
