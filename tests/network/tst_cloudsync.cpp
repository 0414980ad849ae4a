// Settings synchronisation end to end: the service's reply headers reach the
// cloud settings through the one network manager, and only the service's
// own replies steer it.
#include "FakeService.h"
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "network/CloudSettings.h"
#include "network/CloudSettingsInternal.h"
#include "network/HttpsNetworkRequestManager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

class TestCloudSync : public QObject
{
    Q_OBJECT

private:
    FakeService m_portal { FakeService::Transport::Https };
    FakeService m_elsewhere { FakeService::Transport::Http };

    // Fetches a page through the application's manager, as a web tab would.
    void visit(const QUrl& url)
    {
        QNetworkReply* reply = LirundaApplication::networkAccessManager()->get(QNetworkRequest(url));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        reply->deleteLater();
    }

    int posts() { return m_portal.requestsTo(QStringLiteral("/settings/update")).size(); }

    CloudSettingsInternal* cloud() { return LirundaApplication::cloud(); }

private slots:
    void initTestCase()
    {
        testsupport::trustTestCertificateAuthority();
        QVERIFY(m_portal.start());
        QVERIFY(m_elsewhere.start());
        testsupport::writeServiceConfiguration(m_portal.baseUrl());
        LirundaApplication::instance()->createNetworkAccessManager();
        // The address was taken when the application was built, before this
        // test had a portal.
        cloud()->JSCloudSettingsObject()->setSyncUrl(m_portal.url(QStringLiteral("/settings/update")));

        m_portal.route(QStringLiteral("/settings/update"), FakeResponse::ok("", "text/plain"));
        m_portal.route(QStringLiteral("/allowed"), FakeResponse::ok("a").header("X-Liru-Synchronization", "allowed"));
        m_portal.route(QStringLiteral("/disallowed"), FakeResponse::ok("d").header("X-Liru-Synchronization", "disallowed"));
        m_portal.route(QStringLiteral("/forbidden"), FakeResponse::withStatus(403, "Forbidden"));
        m_portal.route(QStringLiteral("/incoming"), FakeResponse::ok("{colorIsInverted:true,selectedToolBoxItem:'0'}", "text/plain"));
        m_portal.route(QStringLiteral("/announces"),
                       FakeResponse::ok("x").header("X-Liru-Settings-Url", m_portal.url(QStringLiteral("/incoming")).toEncoded()));
        m_elsewhere.route(QStringLiteral("/allowed"), FakeResponse::ok("a").header("X-Liru-Synchronization", "allowed"));
        m_elsewhere.route(QStringLiteral("/announces"),
                          FakeResponse::ok("x").header("X-Liru-Settings-Url", m_portal.url(QStringLiteral("/incoming")).toEncoded()));
    }

    void portalSwitchesSynchronisation()
    {
        QSignalSpy state(cloud(), &CloudSettingsInternal::syncStateChanged);

        visit(m_portal.url(QStringLiteral("/disallowed")));
        QVERIFY(!cloud()->isSynchronized());
        cloud()->setPushedScaleButton(2);
        QTest::qWait(200);
        QCOMPARE(posts(), 0);

        visit(m_portal.url(QStringLiteral("/allowed")));
        QVERIFY(cloud()->isSynchronized());
        QVERIFY(!state.isEmpty());
        QCOMPARE(state.last().first().toBool(), true);
        cloud()->setPushedScaleButton(1);
        QTRY_COMPARE(posts(), 1);

        // Access denied by the portal switches it off again.
        visit(m_portal.url(QStringLiteral("/forbidden")));
        QVERIFY(!cloud()->isSynchronized());
        QCOMPARE(state.last().first().toBool(), false);
        cloud()->setPushedScaleButton(0);
        QTest::qWait(200);
        QCOMPARE(posts(), 1);
    }

    void otherSitesDoNotSteerIt()
    {
        visit(m_portal.url(QStringLiteral("/disallowed")));
        visit(m_elsewhere.url(QStringLiteral("/allowed")));
        QVERIFY(!cloud()->isSynchronized());

        LirundaApplication::settings()->setColorIsInverted(false);
        visit(m_elsewhere.url(QStringLiteral("/announces")));
        QTest::qWait(200);
        QCOMPARE(m_portal.requestsTo(QStringLiteral("/incoming")).size(), 0);
        QCOMPARE(LirundaApplication::settings()->colorIsInverted(), false);
    }

    void announcedSettingsAreFetchedAndApplied()
    {
        LirundaApplication::settings()->setColorIsInverted(false);
        LirundaApplication::settings()->setSelectedDocSubTab(1);
        visit(m_portal.url(QStringLiteral("/announces")));
        QTRY_COMPARE(LirundaApplication::settings()->colorIsInverted(), true);
        QCOMPARE(LirundaApplication::settings()->selectedDocSubTab(), 0);
        QCOMPARE(m_portal.requestsTo(QStringLiteral("/incoming")).size(), 1);
    }
};

LIRUNDA_TEST_MAIN(TestCloudSync)
#include "tst_cloudsync.moc"
