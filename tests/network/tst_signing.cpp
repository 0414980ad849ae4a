// The client signature, the certificate thumbprints it is bound to, and the
// signed web-API call against an https service that insists on it.
#include "FakeService.h"
#include "TestMain.h"
#include "network_support.h"

#include "network/NetworkAccessManagerEx.h"
#include "service/WebApiProtocolReply.h"

#include <QBuffer>
#include <QNetworkReply>

namespace {

// The header whose presence tells a signed request from an unsigned one throughout these tests.
const QByteArray signatureHeader("X-Liru-Client-Signature");
const QByteArray pageBody("page image");

// Names the service a data row should call. The services are members of the test object, so a row
// stores this value and noRetryWithoutSigning() turns it into a reference.
enum class Target { Portal, PlainHttp, OtherHttps };

} // namespace

// Needed before addColumn() and QFETCH can carry these types. The macro specialises a Qt template,
// so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(QNetworkAccessManager::Operation)

class TestSigning : public QObject
{
    Q_OBJECT

private:
    // The configured service, whose https origin is the one to be signed. The other two exist to
    // show where signing must stop: one lacks TLS, the other has it but is a different origin.
    FakeService m_portal { FakeService::Transport::Https };
    FakeService m_plain { FakeService::Transport::Http };
    FakeService m_otherHttps { FakeService::Transport::Https };
    // Thumbprint of the certificate named "server", read once in initTestCase(). Expected
    // signatures are computed from it, independently of what the manager has learnt from its
    // connections.
    QByteArray m_serverThumbprint;

    NetworkAccessManagerEx* manager() { return networktest::manager(); }

    // Starts a GET with the third argument false, the way that signs the request when it can. An
    // empty callerSignature leaves the header out altogether, so "none given" and "given" are
    // really different requests.
    WebApiProtocolReply* signedCall(const QUrl& url, const QByteArray& callerSignature = QByteArray())
    {
        QNetworkRequest request(url);
        if (!callerSignature.isEmpty())
            request.setRawHeader(signatureHeader, callerSignature);
        return manager()->createSslThumbRequest(QNetworkAccessManager::GetOperation, request, false);
    }

    // Recomputes the signature from the request as it arrived, with the real thumbprint and the
    // test key. A signature made with an empty or a different thumbprint does not pass.
    bool signedByUs(const FakeRequest& request)
    {
        return networktest::requestSignatureMatches(request, m_serverThumbprint, testsupport::testSigningKey());
    }

private slots:
    // The test certificate authority is made known before any request, since the https services
    // could not be reached without an accepted certificate.
    void initTestCase()
    {
        testsupport::trustTestCertificateAuthority();
        QVERIFY(m_portal.start());
        QVERIFY(m_plain.start());
        QVERIFY(m_otherHttps.start());
        m_serverThumbprint = networktest::thumbprintOf(QStringLiteral("server"));
        // Catches a thumbprint that could not be read, which would otherwise make the later
        // comparisons fail in less obvious ways.
        QCOMPARE(m_serverThumbprint.size(), 20);
    }

    // Runs before every data row. The configuration is written again because some tests point it
    // elsewhere, and the thumbprint cache is emptied because the manager is shared: a thumbprint
    // left by an earlier row would sign the first attempt and upset every test that expects it
    // unsigned.
    void init()
    {
        testsupport::writeServiceConfiguration(m_portal.baseUrl());
        manager()->removeSslThumbCache();
        for (FakeService* service : { &m_portal, &m_plain, &m_otherHttps })
            service->clearRequests();
    }

    // "urlText" is the form of the address that goes into the signature. The rows fix which parts
    // are dropped, namely the query and trailing slashes, and which are kept as written; both
    // sides have to agree on this to the byte.
    void headerValueForm_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("thumbprint");
        QTest::addColumn<QByteArray>("urlText");
        const QByteArray thumbprint = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233");
        QTest::newRow("query left out") << QUrl("https://portal.example/doc/1/page?dpi=96&mono=1") << thumbprint
                                        << QByteArray("https://portal.example/doc/1/page");
        QTest::newRow("trailing slashes dropped") << QUrl("https://portal.example/doc/1///") << thumbprint
                                                  << QByteArray("https://portal.example/doc/1");
        // Both rules apply: the query goes, then the single slash, and only scheme and host are
        // left.
        QTest::newRow("a path of one slash: dropped too") << QUrl("https://portal.example/?dpi=96") << thumbprint
                                                          << QByteArray("https://portal.example");
        QTest::newRow("a path of slashes only") << QUrl("https://portal.example:8443///") << thumbprint
                                                << QByteArray("https://portal.example:8443");
        // The slash counts as trailing although a fragment follows it: the path loses it and
        // "#top" is put directly after "doc".
        QTest::newRow("slash before a fragment") << QUrl("https://portal.example/doc/#top") << thumbprint
                                                 << QByteArray("https://portal.example/doc#top");
        // An explicit 443 means the same server as no port at all, but the text differs and so
        // does the signature.
        QTest::newRow("explicit default port kept") << QUrl("https://portal.example:443/doc") << thumbprint
                                                    << QByteArray("https://portal.example:443/doc");
        QTest::newRow("percent-encoding kept") << QUrl("https://portal.example/a%20b/%C3%A9") << thumbprint
                                               << QByteArray("https://portal.example/a%20b/%C3%A9");
        QTest::newRow("fragment kept") << QUrl("https://portal.example/p#top") << thumbprint
                                       << QByteArray("https://portal.example/p#top");
        // An empty thumbprint is accepted and still gives a signature.
        // unreachableServiceIsRetriedOverAnEmptyThumbprint() meets this case in a real call.
        QTest::newRow("empty thumbprint: digest starts with the key") << QUrl("https://portal.example/p")
                                                                      << QByteArray()
                                                                      << QByteArray("https://portal.example/p");
    }

    void headerValueForm()
    {
        QFETCH(QUrl, url);
        QFETCH(QByteArray, thumbprint);
        QFETCH(QByteArray, urlText);
        // Taken before the call, so that the time inside the signature can be bracketed from both
        // sides. Everything counts in whole seconds, hence the comparisons that allow equality.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QByteArray value = manager()->getSslThumbHeaderValue(thumbprint, url);
        // 24 bytes in Base64 give 24 / 3 * 4 = 32 characters, without padding.
        QCOMPARE(value.size(), 32);
        QCOMPARE(QByteArray::fromBase64(value).size(), 24);
        QVERIFY(networktest::signatureTime(value) >= before);
        QVERIFY(networktest::signatureTime(value) <= QDateTime::currentSecsSinceEpoch());
        // The time is part of the value, so there is no fixed text to compare with; the helper
        // checks the value against thumbprint, key and address text.
        QVERIFY(networktest::signatureMatches(value, thumbprint, testsupport::testSigningKey(), urlText));
    }

    // Apart from thumbprint and key, a signature depends on the time and on the address without
    // its query, so dpi=72 and dpi=300 must give the same value within one second.
    void sameSecondSameSignatureWhateverTheQuery()
    {
        const QByteArray thumbprint(20, 'x');
        // If the clock moves on to the next second between the two calls, the values differ
        // rightly. Up to three attempts keep that from failing the test, and the first pair from
        // one second decides.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QByteArray first = manager()->getSslThumbHeaderValue(thumbprint, QUrl("https://p.example/d/page?dpi=72"));
            const QByteArray second = manager()->getSslThumbHeaderValue(thumbprint, QUrl("https://p.example/d/page?dpi=300"));
            if (networktest::signatureTime(first) != networktest::signatureTime(second))
                continue; // a second passed in between
            QCOMPARE(first, second);
            return;
        }
        QFAIL("no two signatures within one second");
    }

    // Each row gives the configured portal, further hosts, the address to call and a signature the
    // caller may have set already. The rule behind the rows: https only, and only to the origin of
    // the portal or of an extra host, with scheme and port counting as part of the origin.
    void signsOnlyHttpsToTheServiceOrigin_data()
    {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QString>("extraHosts");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("preset");
        QTest::addColumn<QByteArray>("urlText"); // empty: no signature added

        const QString portal("https://portal.example");
        const QString plainPortal("http://portal.example");
        // The portal is configured without a port, and 443 is the default of https, so the origin
        // matches. The signed text still keeps the port as written.
        QTest::newRow("portal, explicit 443 signed with the port")
            << portal << "" << QUrl("https://portal.example:443/doc") << QByteArray() << QByteArray("https://portal.example:443/doc");
        // QUrl turns the host into lower case, so capitals neither prevent the match nor appear in
        // the signed text.
        QTest::newRow("portal host in capitals") << portal << "" << QUrl("https://PORTAL.example/doc") << QByteArray()
                                                 << QByteArray("https://portal.example/doc");
        QTest::newRow("plain http never signed") << portal << "" << QUrl("http://portal.example/doc") << QByteArray() << QByteArray();
        QTest::newRow("plain http never signed, not even on an http portal")
            << plainPortal << "" << QUrl("http://portal.example/doc") << QByteArray() << QByteArray();
        // Same host name, but http in the configuration and https in the call: the origins differ,
        // so nothing is signed.
        QTest::newRow("https on the host of an http portal is another origin")
            << plainPortal << "" << QUrl("https://portal.example/doc") << QByteArray() << QByteArray();
        QTest::newRow("other host not signed") << portal << "" << QUrl("https://elsewhere.example/doc") << QByteArray()
                                               << QByteArray();
        QTest::newRow("other port not signed") << portal << "" << QUrl("https://portal.example:8443/doc") << QByteArray()
                                               << QByteArray();
        // The address alone would qualify. The signature already present decides, and it must not
        // be replaced.
        QTest::newRow("caller's signature stays") << portal << "" << QUrl("https://portal.example/doc")
                                                  << QByteArray("by-caller") << QByteArray();
        // An extra host given without a scheme counts as an https origin; the next row shows that
        // plain http to it stays unsigned.
        QTest::newRow("extra host over https signed") << portal << "cdn.example" << QUrl("https://cdn.example/doc")
                                                      << QByteArray() << QByteArray("https://cdn.example/doc");
        QTest::newRow("extra host over plain http not signed")
            << portal << "cdn.example" << QUrl("http://cdn.example/doc") << QByteArray() << QByteArray();
        QTest::newRow("plain http extra origin not signed")
            << portal << "http://cdn.example" << QUrl("http://cdn.example/doc") << QByteArray() << QByteArray();
        // The http portal itself cannot be signed, but that does not affect an extra host listed
        // with an https origin of its own.
        QTest::newRow("extra host of an http portal: only its https origin is signed")
            << plainPortal << "https://cdn.example:8443" << QUrl("https://cdn.example:8443/doc") << QByteArray()
            << QByteArray("https://cdn.example:8443/doc");
        // The listed name is only the beginning of this host. Comparing by prefix would sign a
        // call to a different server.
        QTest::newRow("look-alike of an extra host not signed")
            << portal << "cdn.example" << QUrl("https://cdn.example.other.example/doc") << QByteArray() << QByteArray();
    }

    void signsOnlyHttpsToTheServiceOrigin()
    {
        QFETCH(QString, portal);
        QFETCH(QString, extraHosts);
        QFETCH(QUrl, url);
        QFETCH(QByteArray, preset);
        QFETCH(QByteArray, urlText);
        // Replaces the configuration for this row; init() writes the usual one again before the
        // next.
        testsupport::writeServiceConfiguration(QUrl(portal), { { QStringLiteral("ExtraHosts"), extraHosts } });
        QNetworkRequest request(url);
        if (!preset.isEmpty())
            request.setRawHeader(signatureHeader, preset);
        // Works on the request alone, so the example hosts are not contacted.
        manager()->signBySslThumb(&request, m_serverThumbprint);
        // No expected text means that the header has to be just as it was: the caller's value if
        // there was one, otherwise missing, which rawHeader() reports as an empty array.
        if (urlText.isEmpty()) {
            QCOMPARE(request.rawHeader(signatureHeader), preset);
        } else {
            QVERIFY(networktest::signatureMatches(request.rawHeader(signatureHeader), m_serverThumbprint,
                                                  testsupport::testSigningKey(), urlText));
        }
    }

    // Host names are looked up regardless of case, when storing as well as when reading. An entry
    // can be replaced by another thumbprint but not wiped by an empty one.
    void thumbprintCacheByLowerCaseHost()
    {
        const QByteArray first(20, 'a');
        const QByteArray second(20, 'b');
        QVERIFY(manager()->makeSslThumbCache(QStringLiteral("Portal.Example"), first));
        QVERIFY(manager()->isHostSslThumbCached(QStringLiteral("PORTAL.EXAMPLE")));
        QCOMPARE(manager()->sslThumbForHost(QStringLiteral("portal.example")), first);

        // The call reports success, yet the known thumbprint stays. A reply without a certificate
        // therefore does not make the manager forget what it knows.
        QVERIFY(manager()->makeSslThumbCache(QStringLiteral("portal.example"), QByteArray()));
        QCOMPARE(manager()->sslThumbForHost(QStringLiteral("portal.example")), first);

        // A server may get a new certificate, so a different, non-empty thumbprint takes the place
        // of the old one.
        QVERIFY(manager()->makeSslThumbCache(QStringLiteral("PORTAL.example"), second));
        QCOMPARE(manager()->sslThumbForHost(QStringLiteral("Portal.Example")), second);

        // Emptying the whole cache is what init() relies on to make a host unknown again.
        manager()->removeSslThumbCache();
        QVERIFY(!manager()->isHostSslThumbCached(QStringLiteral("portal.example")));
    }

    // "method" is what must arrive at the service. GET, POST and HEAD go out as they are, and the
    // other operations are turned into HEAD. "direct" is handed on as the third argument of
    // createSslThumbRequest().
    void webApiCallOperations_data()
    {
        QTest::addColumn<QNetworkAccessManager::Operation>("operation");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("get") << QNetworkAccessManager::GetOperation << true << QByteArray("GET");
        QTest::newRow("post sends an empty body") << QNetworkAccessManager::PostOperation << true << QByteArray("POST");
        QTest::newRow("signed post sends an empty body") << QNetworkAccessManager::PostOperation << false << QByteArray("POST");
        QTest::newRow("head") << QNetworkAccessManager::HeadOperation << true << QByteArray("HEAD");
        QTest::newRow("put becomes head") << QNetworkAccessManager::PutOperation << true << QByteArray("HEAD");
        QTest::newRow("delete becomes head") << QNetworkAccessManager::DeleteOperation << true << QByteArray("HEAD");
        QTest::newRow("custom becomes head") << QNetworkAccessManager::CustomOperation << false << QByteArray("HEAD");
    }

    void webApiCallOperations()
    {
        QFETCH(QNetworkAccessManager::Operation, operation);
        QFETCH(bool, direct);
        QFETCH(QByteArray, method);
        m_portal.route(QStringLiteral("/ops"), FakeResponse::ok("done"));
        // A body is passed in every row although none may be sent. It has to live until the reply
        // has finished, which the local variable does.
        QBuffer ignored;
        ignored.setData("must not be sent");
        ignored.open(QIODevice::ReadOnly);
        WebApiProtocolReply* reply = manager()->createSslThumbRequest(
            operation, QNetworkRequest(m_portal.url(QStringLiteral("/ops"))), direct, &ignored);
        networktest::SignalLog log(reply);
        // The log is attached after the request was created; that is early enough because the
        // signals come from the event loop, which first runs here.
        QTRY_COMPARE(log.count(QStringLiteral("finished")), 1);
        // One request also when "direct" is false: the answer is a success, so there is no reason
        // for a signed retry.
        QCOMPARE(m_portal.requestsTo(QStringLiteral("/ops")).size(), 1);
        QCOMPARE(m_portal.lastRequest().method, method);
        // Holds for POST too, which goes out with an empty body in place of the buffer's text.
        QVERIFY(m_portal.lastRequest().body.isEmpty());
        reply->deleteLater();
    }

    // A signed POST goes out once, whatever the answer: neither a refusal
    // (401) nor a failure makes the signing layer send it again signed.
    void signedPostGoesOnce_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QNetworkReply::NetworkError>("code");
        QTest::newRow("401") << FakeResponse::withStatus(401) << QNetworkReply::AuthenticationRequiredError;
        QTest::newRow("server error") << FakeResponse::withStatus(500) << QNetworkReply::InternalServerError;
    }

    void signedPostGoesOnce()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QNetworkReply::NetworkError, code);
        // A path of its own, so that requests of other tests cannot be counted here.
        const QString path = QStringLiteral("/doc/7/posted");
        m_portal.route(path, answer);
        WebApiProtocolReply* reply = manager()->createSslThumbRequest(QNetworkAccessManager::PostOperation,
                                                                      QNetworkRequest(m_portal.url(path)), false);
        networktest::SignalLog log(reply);
        QTRY_VERIFY(log.count(QStringLiteral("finished")) > 0);
        QCOMPARE(reply->error(), code);
        const QList<FakeRequest> requests = m_portal.requestsTo(path);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("POST"));
        // No thumbprint was known when the POST was sent, so it went unsigned. A GET would now be
        // repeated with a signature; repeating a POST could carry out its action twice.
        QVERIFY(!requests.first().hasHeader(signatureHeader));
        reply->deleteLater();
    }

    // The first attempt has no signature because the certificate is not known yet. These are the
    // ways it can fail, and each has to lead to the signed retry, not just the 401.
    void unknownThumbprintSignsTheRetry_data()
    {
        QTest::addColumn<FakeResponse>("unsignedAnswer");
        // Each row asks for a page of its own: what an earlier row left in
        // the network cache, or a late request of it, does not count here.
        QTest::addColumn<int>("page");
        QTest::newRow("401") << FakeResponse::withStatus(401) << 1;
        QTest::newRow("not found") << FakeResponse::withStatus(404) << 2;
        QTest::newRow("server error") << FakeResponse::withStatus(500) << 3;
        QTest::newRow("connection dropped") << FakeResponse::dropped() << 4;
    }

    void unknownThumbprintSignsTheRetry()
    {
        QFETCH(FakeResponse, unsignedAnswer);
        QFETCH(int, page);
        const QString path = QStringLiteral("/doc/7/page/%1").arg(page);
        // The route stays registered after this function returns, so the row's answer is captured
        // by value. The service hands out the page only for a correct signature, which makes the
        // page itself proof of the retry.
        m_portal.route(path, [this, unsignedAnswer](const FakeRequest& request) {
            return signedByUs(request) ? FakeResponse::ok(pageBody, "image/png") : unsignedAnswer;
        });
        // The address has a query, which the signature leaves out but the request must still
        // carry.
        const QUrl url = m_portal.url(path + QStringLiteral("?dpi=96"));
        WebApiProtocolReply* reply = signedCall(url);
        // Known at once, before any event is handled: init() emptied the cache, so there was
        // nothing to sign with.
        QVERIFY(!reply->request().hasRawHeader(signatureHeader));
        networktest::SignalLog log(reply);

        // Two attempts, one finished signal. The failure of the first must stay hidden from the
        // consumer.
        QTRY_COMPARE(log.count(QStringLiteral("finished")), 1);
        QCOMPARE(log.outcome(), QStringList { "finished" });
        // The signal about new headers comes immediately before finished, so a listener learns of
        // the retry's metadata in time to use it.
        QCOMPARE(log.names.at(log.names.size() - 2), QStringLiteral("metaDataChanged"));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // The error text has to be reset along with the code, or a successful reply would still
        // describe the first failure.
        QCOMPARE(reply->errorString(), QStringLiteral("No error"));
        QCOMPARE(log.bodyAtFinish, pageBody);

        // Qt itself may resend an unanswered request on a fresh connection;
        // what counts is one signed retry after unsigned attempts.
        const QList<FakeRequest> requests = m_portal.requestsTo(path);
        QVERIFY(requests.size() >= 2);
        // All but the last request must be unsigned; together with the check below this leaves
        // exactly one signed request, at the end.
        for (int i = 0; i < requests.size() - 1; ++i)
            QVERIFY(!requests.at(i).hasHeader(signatureHeader));
        QVERIFY(signedByUs(requests.last()));

        // The reply now describes the signed retry.
        QVERIFY(reply->request().hasRawHeader(signatureHeader));
        // The retry goes to the same address, query included.
        QCOMPARE(reply->url(), url);
        // The first inner reply reported as finished is already the signed one, so the unsigned
        // attempt was not passed on.
        QVERIFY(log.finishedOriginals.first()->request().hasRawHeader(signatureHeader));
        // The thumbprint was learnt from the connection of the failed attempt, which is what made
        // signing the retry possible.
        QCOMPARE(manager()->sslThumbForHost(url.host()), m_serverThumbprint);
        reply->deleteLater();
    }

    // With the thumbprint in the cache the first attempt is signed, which saves the refused round
    // trip.
    void knownThumbprintSignsFromTheStart()
    {
        // Any https reply of the manager teaches it the host's certificate,
        // a page of the portal as well as an API call.
        m_portal.route(QStringLiteral("/home"), FakeResponse::ok("<html></html>"));
        // An ordinary request without any signing. The event loop has to run until it is done, as
        // the certificate is known only once the connection stands.
        QNetworkReply* page = manager()->get(QNetworkRequest(m_portal.url(QStringLiteral("/home"))));
        QTRY_VERIFY(page->isFinished());
        page->deleteLater();
        QCOMPARE(manager()->sslThumbForHost(m_portal.baseUrl().host()), m_serverThumbprint);

        const QString path = QStringLiteral("/doc/8/page/2");
        m_portal.route(path, networktest::requireSignature(m_serverThumbprint, FakeResponse::ok(pageBody)));
        WebApiProtocolReply* reply = signedCall(m_portal.url(path));
        // The header is there as soon as the call returns, in contrast to the first request for an
        // unknown host.
        QVERIFY(reply->request().hasRawHeader(signatureHeader));
        networktest::SignalLog log(reply);
        QTRY_COMPARE(log.count(QStringLiteral("finished")), 1);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(log.bodyAtFinish, pageBody);
        // Just one request: it was accepted, so no retry followed.
        QCOMPARE(m_portal.requestsTo(path).size(), 1);
        QVERIFY(signedByUs(m_portal.requestsTo(path).first()));
        reply->deleteLater();
    }

    // The limit of the scheme is one signed retry. If that is refused as well, the refusal goes to
    // the consumer.
    void refusedRetryIsFinal()
    {
        // A service that expects another certificate never accepts us.
        const QString path = QStringLiteral("/doc/9/page/1");
        // Demands a signature over a different certificate, so neither the unsigned attempt nor
        // the signed one can succeed.
        m_portal.route(path, networktest::requireSignature(networktest::thumbprintOf(QStringLiteral("other")),
                                                           FakeResponse::ok(pageBody)));
        WebApiProtocolReply* reply = signedCall(m_portal.url(path));
        networktest::SignalLog log(reply);
        QTRY_VERIFY(log.count(QStringLiteral("finished")) >= 1);
        // Only the first three entries are compared, which fixes the order in which the failure is
        // announced.
        QCOMPARE(log.outcome().mid(0, 3), (QStringList { "error", "errorOccurred", "finished" }));
        QCOMPARE(reply->error(), QNetworkReply::AuthenticationRequiredError);
        // The outer reply passes on the error text of the inner one unchanged.
        QCOMPARE(reply->errorString(), log.finishedOriginals.first()->errorString());
        // Gives a further attempt the chance to show itself before the requests are counted: one
        // unsigned and one signed, so two.
        QCoreApplication::processEvents();
        QCOMPARE(m_portal.requestsTo(path).size(), 2);
        reply->deleteLater();
    }

    void unreachableServiceIsRetriedOverAnEmptyThumbprint()
    {
        // Starting a service and letting it go out of scope yields a port that was free a moment
        // ago and has no listener now, so that connecting is refused at once.
        quint16 closedPort = 0;
        {
            FakeService gone(FakeService::Transport::Https);
            QVERIFY(gone.start());
            closedPort = gone.port();
        }
        QUrl portal(QStringLiteral("https://127.0.0.1"));
        portal.setPort(closedPort);
        // The closed port has to be the configured origin, otherwise the call would not qualify
        // for signing and there would be no retry to look at.
        testsupport::writeServiceConfiguration(portal);
        QUrl url(portal);
        url.setPath(QStringLiteral("/doc/1/page/1"));
        WebApiProtocolReply* reply = signedCall(url);
        networktest::SignalLog log(reply);
        QTRY_VERIFY(log.count(QStringLiteral("finished")) >= 1);
        QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
        // No connection came about, so no certificate was seen. The retry is signed all the same,
        // over an empty thumbprint, and the request the reply shows afterwards is that second one.
        QVERIFY(networktest::signatureMatches(reply->request().rawHeader(signatureHeader), QByteArray(),
                                              testsupport::testSigningKey(),
                                              "https://127.0.0.1:" + QByteArray::number(closedPort) + "/doc/1/page/1"));
        reply->deleteLater();
    }

    // abort() during the unsigned attempt counts as its failure and so leads to the signed retry.
    // It does not end the call as a whole.
    void abortingTheUnsignedAttemptStartsTheRetry()
    {
        const QString path = QStringLiteral("/doc/10/page/1");
        // Without a valid signature the answer is a long body sent slowly, so the attempt is still
        // running when it is aborted; with one, the page comes at once.
        m_portal.route(path, [this](const FakeRequest& request) {
            return signedByUs(request) ? FakeResponse::ok(pageBody) : FakeResponse::ok(QByteArray(4000, 'u')).throttled(1000);
        });
        WebApiProtocolReply* reply = signedCall(m_portal.url(path));
        networktest::SignalLog log(reply);
        // Waits for the first part of the body, so that the abort falls in the middle of the
        // transfer.
        QTRY_VERIFY(log.count(QStringLiteral("downloadProgress")) >= 1);
        reply->abort();
        QTRY_COMPARE(log.count(QStringLiteral("finished")), 1);
        // The cancelled attempt leaves no trace in the result: one finished signal, no error, and
        // the page as the body.
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(log.bodyAtFinish, pageBody);
        // Both requests reached the service, the aborted one and the signed one.
        QCOMPARE(m_portal.requestsTo(path).size(), 2);
        reply->deleteLater();
    }

    // The rows give three reasons for not signing: no TLS, a foreign origin and a signature
    // brought by the caller. In each of them a failure must be reported after the first attempt.
    void noRetryWithoutSigning_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<QByteArray>("callerSignature");
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QNetworkReply::NetworkError>("code");
        QTest::newRow("plain http fails once") << Target::PlainHttp << QByteArray() << FakeResponse::withStatus(404)
                                               << QNetworkReply::ContentNotFoundError;
        // A success over plain http shows the other half: there is no certificate, so no
        // thumbprint may be stored for the host.
        QTest::newRow("plain http succeeds, no thumbprint") << Target::PlainHttp << QByteArray()
                                                            << FakeResponse::ok(pageBody) << QNetworkReply::NoError;
        QTest::newRow("https elsewhere is not signed") << Target::OtherHttps << QByteArray()
                                                       << FakeResponse::withStatus(500)
                                                       << QNetworkReply::InternalServerError;
        // The portal over https would normally be signed and retried. The caller's own signature
        // prevents both, and the 404 is passed on.
        QTest::newRow("caller's signature kept, no retry") << Target::Portal << QByteArray("by-caller")
                                                           << FakeResponse::withStatus(404)
                                                           << QNetworkReply::ContentNotFoundError;
    }

    void noRetryWithoutSigning()
    {
        QFETCH(Target, target);
        QFETCH(QByteArray, callerSignature);
        QFETCH(FakeResponse, answer);
        QFETCH(QNetworkReply::NetworkError, code);
        // A reference, so that the route is set and the requests are counted on the very service
        // that is called.
        FakeService& service = target == Target::Portal ? m_portal : target == Target::PlainHttp ? m_plain : m_otherHttps;
        const QString path = QStringLiteral("/doc/11/page/1");
        service.route(path, answer);
        WebApiProtocolReply* reply = signedCall(service.url(path), callerSignature);
        networktest::SignalLog log(reply);
        QTRY_VERIFY(log.count(QStringLiteral("finished")) >= 1);
        // Lets a retry that might have been queued reach the service before the count below.
        QCoreApplication::processEvents();
        QCOMPARE(reply->error(), code);
        QCOMPARE(service.requestsTo(path).size(), 1);
        // For rows without a caller's signature both sides are empty, which also shows that the
        // manager added none.
        QCOMPARE(service.lastRequest().header(signatureHeader), callerSignature);
        // Only for plain http, because an https reply teaches the manager the host's thumbprint
        // even when the call itself is not signed.
        if (target == Target::PlainHttp)
            QVERIFY(!manager()->isHostSslThumbCached(service.baseUrl().host()));
        reply->deleteLater();
    }
};

LIRUNDA_TEST_MAIN(TestSigning)
#include "tst_signing.moc"
