// The application's network manager: what it stamps on requests, how it
// picks the reply class, and what it learns from the replies it hands out.
#include "FakeProxy.h"
#include "FakeService.h"
#include "PoolGate.h"
#include "TestMain.h"
#include "network_support.h"

#include "core/Constants.h"
#include "network/HardwareHash.h"
#include "network/NetworkAccessManagerEx.h"
#include "network/NetworkReplyEx.h"
#include "network/ReplyInactivityWatch.h"
#include "service/WebApiProtocolReply.h"

#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QWebPage>

#include <memory>

namespace {

// The web engine's user agent, asked independently of the manager.
class AgentPage : public QWebPage
{
public:
    // userAgentForUrl() is protected in QWebPage, so a subclass has to pass it on. The test then
    // compares the header a service received with the engine's own answer for the same URL.
    QString agentFor(const QUrl& url) const { return userAgentForUrl(url); }
};

// Reaches the cache-status slot the cookie jar calls.
class ManagerProbe : public NetworkAccessManagerEx
{
public:
    using NetworkAccessManagerEx::NetworkAccessManagerEx;
    using NetworkAccessManagerEx::reportStatusOfUrlCache;
};

QUrl onHost(QUrl url, const QString& host)
{
    url.setHost(host);
    return url;
}

// Marks the request so that the manager answers with a NetworkReplyEx, which follows redirects
// itself; routesByRequestTag() shows that other values of the attribute do not have this effect.
QNetworkRequest redirecting(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(NetworkAccessManagerEx::redirectionAttribute, rawHeaders::redirection::name);
    return request;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and each slot ending in _data
// fills the table for the slot of the same name. The three services and the shared manager live
// across the tests, so a test that changes the manager's proxy or timeout, or the service
// configuration, puts it back before its first check that depends on the outcome.
class TestNetworkManager : public QObject
{
    Q_OBJECT

private:
    // The configured portal. Being HTTPS, it is also the source of the certificate thumbprints
    // checked below.
    FakeService m_portal { FakeService::Transport::Https };
    // Shares the portal's host but neither its scheme nor its port, which tells a comparison of
    // origins from a comparison of hosts.
    FakeService m_plain { FakeService::Transport::Http };
    // A second plain service, needed where a test tells two ports of one host name apart.
    FakeService m_elsewhere { FakeService::Transport::Http };

    NetworkAccessManagerEx* manager() { return networktest::manager(); }

    // Sends a GET through the manager and waits for its end.
    QNetworkReply* fetch(const QNetworkRequest& request, NetworkAccessManagerEx* through = nullptr)
    {
        // The spy is attached after get() has returned, so this relies on replies reporting their
        // end later, from the event loop, and not from inside get().
        QNetworkReply* reply = (through ? through : manager())->get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(10000))
            qWarning("no answer for %s", qPrintable(request.url().toString()));
        // Deletion waits for the event loop, so the caller may still read the returned reply, but
        // has to do so before anything that waits or processes events again.
        reply->deleteLater();
        return reply;
    }

private slots:
    void initTestCase()
    {
        // Comes before any HTTPS request, since the portal's certificate would otherwise be
        // refused in the handshake.
        testsupport::trustTestCertificateAuthority();
        QVERIFY(m_portal.start());
        QVERIFY(m_plain.start());
        QVERIFY(m_elsewhere.start());
        // Names the portal as the service whose origin gets the special headers. It follows
        // start() because the base URL carries the port the service listens on.
        testsupport::writeServiceConfiguration(m_portal.baseUrl());
        m_portal.route(QStringLiteral("/ok"), FakeResponse::ok("fine"));
        m_plain.route(QStringLiteral("/ok"), FakeResponse::ok("fine"));
        // Known before the first request, as it is in the program.
        LirundaApplication::hardwareHasher()->getRawHash();
    }

    // The workstation hash is computed on a pool thread (held here): a
    // request made before it is known neither waits for it nor carries it;
    // the requests after it is known do.
    void requestsNeverWaitForTheWorkstationHash()
    {
        testsupport::PoolGate computation(QThreadPool::globalInstance());
        // A hasher of its own: the application's has already computed its hash in initTestCase()
        // and could not show the state before that.
        HardwareHash hash;
        NetworkAccessManagerEx own(&hash);
        // Declared after the manager, so the reply is destroyed before it, also when a check below
        // returns early.
        const std::unique_ptr<QNetworkReply> early(own.get(QNetworkRequest(m_portal.url(QStringLiteral("/ok")))));
        // Noted while the pool is still held and checked after the release. A failing check leaves
        // the function at once, and by then the pool is free again. A true value would mean that
        // get() had waited for the computation.
        const bool waited = hash.isReady();
        computation.release();
        QVERIFY(!waited);
        QTRY_VERIFY(early->isFinished());
        QCOMPARE(early->error(), QNetworkReply::NoError);
        QVERIFY(!m_portal.lastRequest().hasHeader("X-Liru-Workstation-Hash"));

        QTRY_VERIFY(hash.isReady());
        // The same manager and URL as before; the one thing that has changed is that the hash is
        // known, so the header must now be there.
        QCOMPARE(fetch(QNetworkRequest(m_portal.url(QStringLiteral("/ok"))), &own)->error(), QNetworkReply::NoError);
        QCOMPARE(m_portal.lastRequest().header("X-Liru-Workstation-Hash"), hash.getRawHash());
    }

    void defaultPortsRemoved_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QUrl>("sent");
        QTest::newRow("https 443") << QUrl("https://127.0.0.1:443/a?b=1") << QUrl("https://127.0.0.1/a?b=1");
        QTest::newRow("http 80") << QUrl("http://127.0.0.1:80/a") << QUrl("http://127.0.0.1/a");
        // QUrl puts the scheme into lower case when it parses, so this row must end as the plain
        // https row does.
        QTest::newRow("scheme in capitals") << QUrl("HTTPS://127.0.0.1:443/a") << QUrl("https://127.0.0.1/a");
        // 80 is a default port, but not that of https. Dropping it would send the request to port
        // 443 instead.
        QTest::newRow("https on 80 kept") << QUrl("https://127.0.0.1:80/a") << QUrl("https://127.0.0.1:80/a");
        QTest::newRow("http on 8080 kept") << QUrl("http://127.0.0.1:8080/a") << QUrl("http://127.0.0.1:8080/a");
        QTest::newRow("no port stays") << QUrl("http://127.0.0.1/a") << QUrl("http://127.0.0.1/a");
    }

    void defaultPortsRemoved()
    {
        QFETCH(QUrl, url);
        QFETCH(QUrl, sent);
        QNetworkReply* reply = manager()->get(QNetworkRequest(url));
        QCOMPARE(reply->url(), sent);
        QCOMPARE(reply->url().toEncoded(), sent.toEncoded());
        // The connection is of no interest, as the URL has been settled by now; aborting keeps the
        // request from lingering into the next row.
        reply->abort();
        reply->deleteLater();
    }

    void stampsWorkstationHashAndUserAgent_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("callerHash");
        // Set where the header must hold the application's own hash. That value is known at run
        // time and not in this table, so expectedHash stays empty in such a row.
        QTest::addColumn<bool>("expectOurHash");
        QTest::addColumn<QByteArray>("expectedHash");
        QTest::newRow("the service origin gets our hash") << "portal" << QByteArray() << true << QByteArray();
        QTest::newRow("caller's hash kept") << "portal" << QByteArray("caller-hash") << false << QByteArray("caller-hash");
        QTest::newRow("the portal's host over plain http gets none")
            << "portal host, plain" << QByteArray() << false << QByteArray();
        QTest::newRow("other host gets none") << "other host" << QByteArray() << false << QByteArray();
        // The header is taken off here although the caller set it. With the portal the caller's
        // value wins, so the destination is judged before the caller's wish.
        QTest::newRow("other host gets none, whoever set it") << "other host" << QByteArray("caller-hash") << false
                                                              << QByteArray();
    }

    void stampsWorkstationHashAndUserAgent()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, callerHash);
        QFETCH(bool, expectOurHash);
        QFETCH(QByteArray, expectedHash);
        const QByteArray ourHash = LirundaApplication::hardwareHasher()->getRawHash();
        // Forty lower-case hexadecimal digits and nothing else: \A and \z tie the pattern to the
        // whole text, while $ would let a trailing line break through.
        QVERIFY(QRegularExpression(QStringLiteral("\\A[0-9a-f]{40}\\z")).match(QString::fromLatin1(ourHash)).hasMatch());

        // Both remaining targets use the plain service. They differ in the host: "portal host,
        // plain" keeps the service's own, "other host" is turned into localhost below.
        FakeService& service = target == QLatin1String("portal") ? m_portal : m_plain;
        QUrl url = service.url(QStringLiteral("/ok"));
        if (target == QLatin1String("other host"))
            url = onHost(url, QStringLiteral("localhost"));
        QNetworkRequest request(url);
        // Must not arrive: the comparison at the end expects the web engine's agent in its place.
        request.setRawHeader("User-Agent", "Custom/1.0");
        if (!callerHash.isEmpty())
            request.setRawHeader("X-Liru-Workstation-Hash", callerHash);
        QCOMPARE(fetch(request)->error(), QNetworkReply::NoError);

        const FakeRequest received = service.lastRequest();
        QCOMPARE(received.header("X-Liru-Workstation-Hash"), expectOurHash ? ourHash : expectedHash);
        // Tells a missing header from an empty one, which the comparison of values cannot do. For
        // "other host gets none" both sides are false: no hash of ours is expected and
        // expectedHash is empty.
        QCOMPARE(received.hasHeader("X-Liru-Workstation-Hash"), expectOurHash || !expectedHash.isEmpty());
        QCOMPARE(received.header("User-Agent"), AgentPage().agentFor(url).toLocal8Bit());
    }

    void serviceOriginsGetTheHashAndSteerSynchronisation_data()
    {
        // Named hosts reach the fake services through a proxy; %1 is the
        // port of one plain service, %2 of another.
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QString>("extraHosts");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("service");

        const QString portal("http://portal.example:%1");
        QTest::newRow("http portal") << portal << "" << "http://portal.example:%1/sync" << true;
        // The host matches and the port does not, so the hash must stay away: a service is known
        // by scheme, host and port together.
        QTest::newRow("http portal's host on another port") << portal << "" << "http://portal.example:%2/sync" << false;
        // Begins with the portal's full host name, so a comparison by prefix would take it for the
        // portal.
        QTest::newRow("look-alike of the portal's host")
            << portal << "" << "http://portal.example.other.example:%1/sync" << false;
        // The setting is a comma-separated list that may mix bare hosts with full origins. The
        // second entry is the one asked for, so the space after the comma must not spoil it.
        QTest::newRow("extra origin") << portal << "cdn.example, http://files.example:%2"
                                      << "http://files.example:%2/sync" << true;
        QTest::newRow("extra origin's host on another port")
            << portal << "http://files.example:%2" << "http://files.example:%1/sync" << false;
        QTest::newRow("look-alike of an extra host")
            << portal << "http://files.example:%2" << "http://files.example.other.example:%2/sync" << false;
        QTest::newRow("bare extra host is on the portal's scheme and its default port")
            << portal << "files.example" << "http://files.example:%2/sync" << false;
    }

    void serviceOriginsGetTheHashAndSteerSynchronisation()
    {
        QFETCH(QString, portal);
        QFETCH(QString, extraHosts);
        QFETCH(QString, url);
        QFETCH(bool, service);
        const auto withPorts = [this](QString text) {
            return text.replace(QLatin1String("%1"), QString::number(m_plain.port()))
                .replace(QLatin1String("%2"), QString::number(m_elsewhere.port()));
        };
        testsupport::writeServiceConfiguration(QUrl(withPorts(portal)),
                                               { { QStringLiteral("ExtraHosts"), withPorts(extraHosts) } });
        // Both services offer the synchronisation header, so whether it counts depends on the
        // origin alone. With no-store, each row has to reach the network, and so the proxy,
        // instead of a cached copy.
        for (FakeService* plain : { &m_plain, &m_elsewhere })
            plain->route(QStringLiteral("/sync"), FakeResponse::ok("page")
                                                      .header("X-Liru-Synchronization", "allowed")
                                                      .header("Cache-Control", "no-store"));
        FakeProxy proxy;
        QVERIFY(proxy.start());
        // The host names have no address of their own; the test proxy takes the requests for them,
        // and its record shows the headers as they left the manager.
        manager()->setProxy(proxy.proxy());

        QSignalSpy sync(manager(), &NetworkAccessManagerEx::syncDataAppeared);
        QNetworkReply* reply = fetch(QNetworkRequest(QUrl(withPorts(url))));
        // Proxy and configuration are restored before the first check, because a failing QCOMPARE
        // returns at once and would leave both to the tests that follow.
        manager()->setProxy(QNetworkProxy::DefaultProxy);
        testsupport::writeServiceConfiguration(m_portal.baseUrl());

        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(proxy.requests().size(), 1);
        // The one verdict of the row governs both directions: the hash that goes out, and below it
        // whether the header that comes back is heeded.
        QCOMPARE(proxy.requests().first().hasHeader("X-Liru-Workstation-Hash"), service);
        QCOMPARE(sync.count(), service ? 1 : 0);
    }

    void silentTransfersEndMovingOnesGoOn_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::newRow("ordinary reply") << false;
        QTest::newRow("redirect-following reply") << true;
    }

    void silentTransfersEndMovingOnesGoOn()
    {
        QFETCH(bool, redirect);
        // Every request has a limit on silence; a short one here.
        const int limit = manager()->transferTimeout();
        // A transfer timeout of zero means none in Qt, so a positive value proves that the limit
        // is in force by default.
        QVERIFY(limit > 0);
        manager()->setTransferTimeout(1000);
        // Two minutes outlast the waits of twenty seconds below, so if this reply ends in time,
        // its own answer cannot be the reason.
        m_plain.route(QStringLiteral("/silent"), FakeResponse::ok("late").delayed(120000));
        // Three seconds in all, but a few bytes every tenth of a second.
        const QByteArray body(300, 't');
        m_plain.route(QStringLiteral("/trickle"), FakeResponse::ok(body).throttled(100).header("Cache-Control", "no-store"));

        // Gives both paths the same kind of request, so the limit is tested once for ordinary
        // replies and once for those that follow redirects.
        const auto request = [&](const QString& path) {
            const QUrl url = m_plain.url(path);
            return redirect ? redirecting(url) : QNetworkRequest(url);
        };
        QNetworkReply* silent = manager()->get(request(QStringLiteral("/silent")));
        QNetworkReply* trickle = manager()->get(request(QStringLiteral("/trickle")));
        QSignalSpy silentDone(silent, &QNetworkReply::finished);
        QSignalSpy trickleDone(trickle, &QNetworkReply::finished);
        // The moving transfer may end while the silent one is still waited for. Its spy then
        // already holds the signal, and another wait() would look for a second one that never
        // comes.
        const bool ended = silentDone.wait(20000) && (!trickleDone.isEmpty() || trickleDone.wait(20000));
        // Restored ahead of the check, so that a failure does not leave the short limit on the
        // shared manager.
        manager()->setTransferTimeout(limit);
        QVERIFY(ended);

        // Ended for its silence, not cancelled by its owner.
        QCOMPARE(ReplyInactivityWatch::errorOf(silent), QNetworkReply::TimeoutError);
        QCOMPARE(trickle->error(), QNetworkReply::NoError);
        // The content is compared as well as the error: a transfer cut short could lack some of
        // the 300 bytes.
        QCOMPARE(trickle->readAll(), body);
        silent->deleteLater();
        trickle->deleteLater();
    }

    void routesByRequestTag_data()
    {
        QTest::addColumn<QVariant>("tag");
        QTest::addColumn<bool>("followsRedirects");
        QTest::newRow("redirection marker") << QVariant(rawHeaders::redirection::name) << true;
        QTest::newRow("any other value") << QVariant(QByteArray("X-Something-Else")) << false;
        QTest::newRow("no tag") << QVariant() << false;
    }

    void routesByRequestTag()
    {
        QFETCH(QVariant, tag);
        QFETCH(bool, followsRedirects);
        m_plain.route(QStringLiteral("/moved"), FakeResponse::redirect("/ok"));
        QNetworkRequest request(m_plain.url(QStringLiteral("/moved")));
        // For the row "no tag" the variant is invalid, and setting an attribute to an invalid
        // variant unsets it, so that request is like one that never had the attribute.
        request.setAttribute(NetworkAccessManagerEx::redirectionAttribute, tag);
        QNetworkReply* reply = manager()->get(request);
        // The class is settled when get() returns and can be checked before any traffic.
        QCOMPARE(qobject_cast<NetworkReplyEx*>(reply) != nullptr, followsRedirects);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // The ordinary reply ends with the 302 itself and leaves the next step to its caller; the
        // other goes on to /ok and reports the status found there.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), followsRedirects ? 200 : 302);
        reply->deleteLater();
    }

    void unknownSchemeStillGetsAReply()
    {
        // The error has to arrive through a real reply and its finished() signal, so that callers
        // can connect to the result without a test for null.
        QNetworkReply* reply = manager()->get(QNetworkRequest(QUrl(QStringLiteral("lirunda://localhost/about"))));
        QVERIFY(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::ProtocolUnknownError);
        reply->deleteLater();
    }

    void serviceOnlyHeadersDoNotFollowARedirectAway()
    {
        // The redirect leads to the same server under the name localhost. One service thus records
        // both hops, while for the manager the second is a foreign origin.
        const QUrl landing = onHost(m_portal.url(QStringLiteral("/landing")), QStringLiteral("localhost"));
        m_portal.route(QStringLiteral("/leave"), FakeResponse::redirect(landing.toEncoded()));
        m_portal.route(QStringLiteral("/landing"), FakeResponse::ok("away"));
        QNetworkRequest request = redirecting(m_portal.url(QStringLiteral("/leave")));
        // Set by the caller, unlike the hash, which the manager adds. Both must be gone after the
        // redirect.
        request.setRawHeader("X-Liru-Client-Signature", "signed-for-the-portal");
        QNetworkReply* reply = fetch(request);
        QCOMPARE(reply->error(), QNetworkReply::NoError);

        const FakeRequest atPortal = m_portal.requestsTo(QStringLiteral("/leave")).last();
        QCOMPARE(atPortal.header("X-Liru-Client-Signature"), QByteArray("signed-for-the-portal"));
        QVERIFY(atPortal.hasHeader("X-Liru-Workstation-Hash"));
        const FakeRequest away = m_portal.requestsTo(QStringLiteral("/landing")).last();
        // Makes sure that the second hop really went out under the foreign name; without this, the
        // two missing headers below would prove little.
        QVERIFY(away.header("Host").startsWith("localhost:"));
        QVERIFY(!away.hasHeader("X-Liru-Client-Signature"));
        QVERIFY(!away.hasHeader("X-Liru-Workstation-Hash"));
    }

    void requestCounterCountsEveryHop()
    {
        m_plain.route(QStringLiteral("/two"), FakeResponse::redirect("/one"));
        m_plain.route(QStringLiteral("/one"), FakeResponse::redirect("/ok"));
        // The counter is static and has grown in earlier tests, so the difference is what counts.
        const int before = NetworkAccessManagerEx::requestCounter();
        QNetworkReply* reply = fetch(redirecting(m_plain.url(QStringLiteral("/two"))));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // /two, /one and /ok are three exchanges with the server, yet the counter rises by four:
        // one more than the hops themselves.
        QCOMPARE(NetworkAccessManagerEx::requestCounter() - before, 4);
    }

    void synchronisationHeader_data()
    {
        QTest::addColumn<bool>("fromService");
        QTest::addColumn<QByteArray>("value");
        // The first arguments of the expected signals in order; an empty list stands for no signal
        // at all.
        QTest::addColumn<QVariantList>("announced");
        QTest::newRow("allowed") << true << QByteArray("allowed") << QVariantList { true };
        QTest::newRow("disallowed") << true << QByteArray("disallowed") << QVariantList { false };
        // The value is compared exactly. "Allowed" counts neither as yes nor as no, so nothing is
        // announced.
        QTest::newRow("letter case matters") << true << QByteArray("Allowed") << QVariantList();
        QTest::newRow("other origin ignored") << false << QByteArray("disallowed") << QVariantList();
    }

    void synchronisationHeader()
    {
        QFETCH(bool, fromService);
        QFETCH(QByteArray, value);
        QFETCH(QVariantList, announced);
        m_portal.route(QStringLiteral("/sync"), FakeResponse::ok("page").header("X-Liru-Synchronization", value));
        QSignalSpy sync(manager(), &NetworkAccessManagerEx::syncDataAppeared);
        const QUrl url = m_portal.url(QStringLiteral("/sync"));
        fetch(QNetworkRequest(fromService ? url : onHost(url, QStringLiteral("localhost"))));
        QVariantList seen;
        for (const QList<QVariant>& arguments : qAsConst(sync)) {
            seen.append(arguments.at(0));
            // The second argument carries fetched settings. This header brings none, so it must be
            // empty.
            QVERIFY(arguments.at(1).toByteArray().isEmpty());
        }
        // Comparing whole lists checks the number of signals together with their values: a
        // repeated announcement would fail just as a wrong one would.
        QCOMPARE(seen, announced);
    }

    void incomingSettingsFetchedFromTheServiceOnly()
    {
        // Unquoted key and single quotes: not strict JSON. The signal must hand on these bytes as
        // they came.
        const QByteArray body("{language:'de'}");
        m_portal.route(QStringLiteral("/settings/in"), FakeResponse::json(body).header(
            "X-Liru-Settings-Url", m_portal.url(QStringLiteral("/settings/again")).toEncoded()));
        m_portal.route(QStringLiteral("/with-settings"), FakeResponse::ok("page").header(
            "X-Liru-Settings-Url", m_portal.url(QStringLiteral("/settings/in")).toEncoded()));
        QSignalSpy sync(manager(), &NetworkAccessManagerEx::syncDataAppeared);
        fetch(QNetworkRequest(m_portal.url(QStringLiteral("/with-settings"))));
        // Read once the page has ended. The fetch of /settings/in must be counted by then, because
        // the comparison below allows no further growth while its answer comes in.
        const int withSettingsFetch = NetworkAccessManagerEx::requestCounter();
        // The page is finished, but its settings are still on their way, so this has to wait.
        QTRY_COMPARE(sync.count(), 1);
        QCOMPARE(sync.first().at(0).toBool(), true);
        QCOMPARE(sync.first().at(1).toByteArray(), body);
        // The settings answer names a settings URL of its own: not followed.
        QCOMPARE(NetworkAccessManagerEx::requestCounter(), withSettingsFetch);
        QCOMPARE(m_portal.requestsTo(QStringLiteral("/settings/again")).size(), 0);

        // The same server and path under localhost: it could be fetched without trouble, but it is
        // not on the service's origin.
        const QUrl elsewhere = onHost(m_portal.url(QStringLiteral("/settings/in")), QStringLiteral("localhost"));
        m_portal.route(QStringLiteral("/pointing-away"), FakeResponse::ok("page").header("X-Liru-Settings-Url", elsewhere.toEncoded()));
        QNetworkReply* reply = manager()->get(QNetworkRequest(m_portal.url(QStringLiteral("/pointing-away"))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        const int afterPage = NetworkAccessManagerEx::requestCounter();
        QCoreApplication::processEvents();
        QCOMPARE(NetworkAccessManagerEx::requestCounter(), afterPage);
        reply->deleteLater();
    }

    void oneSettingsFetchPerAddressAtATime()
    {
        const QByteArray body("{colorIsInverted:true}");
        // The delay of 1.5 seconds keeps the fetch open while the thumbnails come in. With
        // no-store, the later fetch must reach the service too, otherwise a cached copy would keep
        // the count at one.
        m_portal.route(QStringLiteral("/settings/once"),
                       FakeResponse::json(body).header("Cache-Control", "no-store").delayed(1500));
        m_portal.route(QStringLiteral("/thumbnail/*"), FakeResponse::ok("image").header(
            "X-Liru-Settings-Url", m_portal.url(QStringLiteral("/settings/once")).toEncoded()));
        QSignalSpy sync(manager(), &NetworkAccessManagerEx::syncDataAppeared);

        // Many replies announce it while its fetch is under way: one fetch.
        QList<QNetworkReply*> thumbnails;
        // Eight different paths, so that there are eight separate replies, each naming the same
        // settings address.
        for (int i = 0; i < 8; ++i)
            thumbnails.append(manager()->get(QNetworkRequest(m_portal.url(QStringLiteral("/thumbnail/%1").arg(i)))));
        for (QNetworkReply* thumbnail : qAsConst(thumbnails))
            QTRY_VERIFY(thumbnail->isFinished());
        // Several announcements share one fetch and must also share one signal.
        QTRY_COMPARE(sync.count(), 1);
        QCOMPARE(sync.first().at(1).toByteArray(), body);
        QCOMPARE(m_portal.requestsTo(QStringLiteral("/settings/once")).size(), 1);

        // Once it has ended, a later announcement fetches it again.
        thumbnails.append(manager()->get(QNetworkRequest(m_portal.url(QStringLiteral("/thumbnail/late")))));
        // The address is held back while its fetch runs, not for good: after the end it must be
        // free again, which gives a second signal and a second request.
        QTRY_COMPARE(sync.count(), 2);
        QCOMPARE(m_portal.requestsTo(QStringLiteral("/settings/once")).size(), 2);
        // These replies did not come from fetch(), which deletes its own, so the test has to
        // delete them.
        qDeleteAll(thumbnails);
    }

    void failedSettingsFetchIsSilentAndReleased()
    {
        m_portal.route(QStringLiteral("/settings/broken"), FakeResponse::withStatus(500));
        m_portal.route(QStringLiteral("/with-broken-settings"), FakeResponse::ok("page").header(
            "X-Liru-Settings-Url", m_portal.url(QStringLiteral("/settings/broken")).toEncoded()));
        // Needed beside the pointer: a QPointer is null both before the reply has been seen and
        // after it is gone, and the flag tells the two apart.
        bool fetched = false;
        QPointer<QNetworkReply> settingsReply;
        // The manager's own finished() signal also reports the replies it starts for itself, which
        // no caller gets to see; this is how the test gets hold of the settings reply.
        QMetaObject::Connection watch = connect(manager(), &QNetworkAccessManager::finished, this,
                                                [&fetched, &settingsReply](QNetworkReply* reply) {
            if (reply->url().path() == QLatin1String("/settings/broken")) {
                fetched = true;
                settingsReply = reply;
            }
        });
        QSignalSpy sync(manager(), &NetworkAccessManagerEx::syncDataAppeared);
        fetch(QNetworkRequest(m_portal.url(QStringLiteral("/with-broken-settings"))));
        QTRY_VERIFY(fetched);
        // QPointer turns null when its object is destroyed, so this waits until the manager has
        // deleted the failed reply.
        QTRY_VERIFY(!settingsReply);
        QCOMPARE(sync.count(), 0);
        // The lambda refers to local variables, while the test object it is connected through
        // lives on after this function.
        disconnect(watch);
    }

    void accessDeniedByThePortalHostStopsSynchronisation_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("announcements");
        // Reported on error() and again on finished().
        QTest::newRow("portal host, 403") << QStringLiteral("127.0.0.1") << 403 << 2;
        QTest::newRow("other host, 403") << QStringLiteral("localhost") << 403 << 0;
        QTest::newRow("portal host, 404") << QStringLiteral("127.0.0.1") << 404 << 0;
    }

    void accessDeniedByThePortalHostStopsSynchronisation()
    {
        QFETCH(QString, host);
        QFETCH(int, status);
        QFETCH(int, announcements);
        m_plain.route(QStringLiteral("/denied"), FakeResponse::withStatus(status));
        QSignalSpy sync(manager(), &NetworkAccessManagerEx::syncDataAppeared);
        fetch(QNetworkRequest(onHost(m_plain.url(QStringLiteral("/denied")), host)));
        QCOMPARE(sync.count(), announcements);
        for (const QList<QVariant>& arguments : qAsConst(sync))
            QCOMPARE(arguments.at(0).toBool(), false);
    }

    void everyHttpsReplyRefreshesTheThumbprint_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("redirect");
        QTest::newRow("page") << QStringLiteral("/ok") << false;
        // Nothing is routed at this path. The handshake comes before any HTTP status, so a failed
        // page has shown the certificate as well.
        QTest::newRow("failed page") << QStringLiteral("/nothing-here") << false;
        QTest::newRow("through a redirect-following reply") << QStringLiteral("/moved") << true;
    }

    void everyHttpsReplyRefreshesTheThumbprint()
    {
        QFETCH(QString, path);
        QFETCH(bool, redirect);
        m_portal.route(QStringLiteral("/moved"), FakeResponse::redirect("/ok"));
        // Emptied first, since a thumbprint learnt in an earlier test or row would satisfy the
        // check without this reply adding anything.
        manager()->removeSslThumbCache();
        const QUrl url = m_portal.url(path);
        fetch(redirect ? redirecting(url) : QNetworkRequest(url));
        QCOMPARE(manager()->sslThumbForHost(url.host()), networktest::thumbprintOf(QStringLiteral("server")));
    }

    void thumbprintOnlyFromTrustedCertificates()
    {
        // An intercepting proxy presents a certificate of its own for the
        // portal's host: refused, it must not replace what signatures are
        // bound to, nor be learnt, unless the user accepted it.
        FakeService interceptor(FakeService::Transport::Https);
        // The interceptor shares the portal's host and differs in its port. Thumbprints are kept
        // by host, so one learnt here would take the place of the portal's.
        interceptor.useCertificate(QStringLiteral("selfsigned"));
        QVERIFY(interceptor.start());
        interceptor.route(QStringLiteral("/ok"), FakeResponse::ok("intercepted"));
        // A manager of its own keeps the accepted address and the foreign thumbprint out of the
        // shared one.
        NetworkAccessManagerEx own(LirundaApplication::hardwareHasher());
        const QString host = m_portal.baseUrl().host();
        const QUrl intercepted = interceptor.url(QStringLiteral("/ok"));

        fetch(QNetworkRequest(m_portal.url(QStringLiteral("/ok"))), &own);
        QCOMPARE(own.sslThumbForHost(host), networktest::thumbprintOf(QStringLiteral("server")));
        QCOMPARE(fetch(QNetworkRequest(intercepted), &own)->error(), QNetworkReply::SslHandshakeFailedError);
        // First case: with a thumbprint known, the refused certificate must leave it alone.
        QCOMPARE(own.sslThumbForHost(host), networktest::thumbprintOf(QStringLiteral("server")));

        // Second case: with nothing known, the refused certificate must not fill the gap, neither
        // through an ordinary request nor through the request made to learn a thumbprint.
        own.removeSslThumbCache();
        fetch(QNetworkRequest(intercepted), &own);
        QVERIFY(!own.isHostSslThumbCached(host));
        WebApiProtocolReply* signedCall = own.createSslThumbRequest(QNetworkAccessManager::GetOperation,
                                                                    QNetworkRequest(intercepted), false);
        networktest::SignalLog log(signedCall);
        QTRY_VERIFY(log.count(QStringLiteral("finished")) >= 1);
        QVERIFY(!own.isHostSslThumbCached(host));
        signedCall->deleteLater();

        // The user's acceptance changes both outcomes: the same request now succeeds, and the
        // self-signed certificate's thumbprint is recorded for the host.
        own.registerUserAcceptedUrl(intercepted);
        QCOMPARE(fetch(QNetworkRequest(intercepted), &own)->error(), QNetworkReply::NoError);
        QCOMPARE(own.sslThumbForHost(host), networktest::thumbprintOf(QStringLiteral("selfsigned")));
    }

    void offersTheUpdateCheckOnceTheServiceAnswers()
    {
        // The offer is made once per manager, and the shared one may have made its own in an
        // earlier test.
        NetworkAccessManagerEx own(LirundaApplication::hardwareHasher());
        QSignalSpy offers(&own, &NetworkAccessManagerEx::canCheckUpdates);
        // Neither of these two may lead to an offer: the first succeeds but not on the service's
        // origin, the second reaches the service but fails.
        fetch(QNetworkRequest(onHost(m_portal.url(QStringLiteral("/ok")), QStringLiteral("localhost"))), &own);
        fetch(QNetworkRequest(m_portal.url(QStringLiteral("/nothing-here"))), &own);
        QCOMPARE(offers.count(), 0);
        fetch(QNetworkRequest(m_portal.url(QStringLiteral("/ok"))), &own);
        fetch(QNetworkRequest(m_portal.url(QStringLiteral("/ok"))), &own);
        // Two good answers and one offer: the first sets it off, the second must not repeat it.
        QCOMPARE(offers.count(), 1);
    }

    void tellsWhetherTheCacheHoldsAUrl()
    {
        ManagerProbe probe(LirundaApplication::hardwareHasher());
        auto* cache = new QNetworkDiskCache;
        cache->setCacheDirectory(testsupport::sandboxPath() + QStringLiteral("/probe-cache"));
        // The manager takes ownership of the cache, which is why the test never deletes it.
        probe.setCache(cache);
        const QUrl cached(QStringLiteral("http://127.0.0.1/cached"));
        QNetworkCacheMetaData meta;
        meta.setUrl(cached);
        // QNetworkDiskCache::prepare() returns null for an entry that is not meant for the disk.
        meta.setSaveToDisk(true);
        QIODevice* device = cache->prepare(meta);
        QVERIFY(device);
        device->write("data");
        // Until this call the entry is being written and cannot be found. The device belongs to
        // the cache and must not be used afterwards.
        cache->insert(device);

        bool isCached = false;
        probe.reportStatusOfUrlCache(cached, isCached);
        QVERIFY(isCached);
        // The variable is still true from the call before, so the slot has to write false; leaving
        // it untouched for an unknown URL would fail.
        probe.reportStatusOfUrlCache(QUrl(QStringLiteral("http://127.0.0.1/other")), isCached);
        QVERIFY(!isCached);
    }
};

LIRUNDA_TEST_MAIN(TestNetworkManager)
#include "tst_networkmanager.moc"
