// The test harness itself: isolation and the fake service over http and https.
#include "FakeService.h"
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "core/ServiceConfiguration.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

class TestHarness : public QObject
{
    Q_OBJECT

private slots:
    // Done before any test runs, since the https row fails in the TLS handshake if the certificate
    // of the fake service is not trusted.
    void initTestCase() { testsupport::trustTestCertificateAuthority(); }

    void isolatesTheUsersFolders()
    {
        const QString sandbox = testsupport::sandboxPath();
        // Checked first because every string starts with an empty one: without a sandbox path the
        // checks below would all pass and prove nothing.
        QVERIFY(!sandbox.isEmpty());
        QVERIFY(QDir::homePath().startsWith(sandbox));
        QVERIFY(LirundaSettings::appDataPath().startsWith(sandbox));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).startsWith(sandbox));
        QVERIFY(QDir::tempPath().startsWith(sandbox));
        QVERIFY(ServiceConfiguration::instance().sourcePath().startsWith(sandbox));
    }

    // The same exchange runs once over each transport; the flag also serves as the expected value
    // of the recorded request's secure field.
    void fakeServiceAnswersAndRecords_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    void fakeServiceAnswersAndRecords()
    {
        QFETCH(bool, https);
        FakeService service(https ? FakeService::Transport::Https : FakeService::Transport::Http);
        QVERIFY(service.start());
        // The star stands for one part of the path, here the 7. The answer repeats the value of q,
        // which shows how the service decoded it.
        service.route("GET", QStringLiteral("/doc/*/sizes"), [](const FakeRequest& request) {
            return FakeResponse::json("{\"q\":\"" + request.queryValue(QStringLiteral("q")).toUtf8() + "\"}")
                .setCookie("s=1; Path=/");
        });
        QNetworkAccessManager manager;
        // %2B is an encoded plus sign. The handler gets it decoded, so the answer holds a+b, while
        // rawQuery keeps a%2Bb as it was sent.
        QNetworkRequest request(service.url(QStringLiteral("/doc/7/sizes?q=a%2Bb")));
        request.setRawHeader("X-Test", "yes");
        QNetworkReply* reply = manager.get(request);
        // Created before the event loop runs again, so the signal cannot slip by before the spy is
        // listening.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("{\"q\":\"a+b\"}"));
        QCOMPARE(reply->rawHeader("Set-Cookie"), QByteArray("s=1; Path=/"));
        QCOMPARE(service.requestCount(), 1);
        QCOMPARE(service.lastRequest().path, QStringLiteral("/doc/7/sizes"));
        QCOMPARE(service.lastRequest().rawQuery, QByteArray("q=a%2Bb"));
        // Asked for in lower case though sent as X-Test, because header names do not depend on
        // case.
        QCOMPARE(service.lastRequest().header("x-test"), QByteArray("yes"));
        QCOMPARE(service.lastRequest().secure, https);
        reply->deleteLater();

        // No route matches this path, and the service answers 404 instead of leaving the request
        // open.
        QNetworkReply* missing = manager.get(QNetworkRequest(service.url(QStringLiteral("/nothing"))));
        QSignalSpy missingFinished(missing, &QNetworkReply::finished);
        QVERIFY(missingFinished.wait(10000));
        QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        missing->deleteLater();
    }

    void fakeServiceDelaysAndDrops()
    {
        FakeService service;
        QVERIFY(service.start());
        service.route(QStringLiteral("/slow"), FakeResponse::ok("late").delayed(300));
        service.route(QStringLiteral("/drop"), FakeResponse::dropped());
        QNetworkAccessManager manager;
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* slow = manager.get(QNetworkRequest(service.url(QStringLiteral("/slow"))));
        QSignalSpy slowFinished(slow, &QNetworkReply::finished);
        QVERIFY(slowFinished.wait(10000));
        // Leaves 50 ms of slack below the delay of 300, as a timer may fire a little early. An
        // answer sent without delay would still fail here.
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(slow->readAll(), QByteArray("late"));
        slow->deleteLater();

        QNetworkReply* dropped = manager.get(QNetworkRequest(service.url(QStringLiteral("/drop"))));
        QSignalSpy droppedFinished(dropped, &QNetworkReply::finished);
        QVERIFY(droppedFinished.wait(10000));
        // Any error will do: what matters is that a dropped connection ends the reply with a
        // failure and does not leave it waiting.
        QVERIFY(dropped->error() != QNetworkReply::NoError);
        dropped->deleteLater();
    }
};

LIRUNDA_TEST_MAIN(TestHarness)
#include "tst_harness.moc"
