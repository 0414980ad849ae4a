// The redirect-following reply: chains, targets, failures and progress.
#include "FakeService.h"
#include "TestMain.h"
#include "network_support.h"

#include "core/Constants.h"
#include "network/NetworkAccessManagerEx.h"
#include "network/NetworkReplyEx.h"

#include <QNetworkReply>

namespace {

// What a consumer of a reply sees, in order.
struct ReplyLog
{
    // The lambdas capture this and have no context object, so the log must stay alive and in place
    // for as long as the reply can emit. Create it straight after the request, before the event
    // loop runs, or early signals are missed.
    explicit ReplyLog(QNetworkReply* reply)
    {
        QObject::connect(reply, &QNetworkReply::finished, [this] { names.append(QStringLiteral("finished")); });
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QObject::connect(reply, QOverload<QNetworkReply::NetworkError>::of(&QNetworkReply::error),
                         [this] { names.append(QStringLiteral("error")); });
        // The older error signal and errorOccurred are both recorded, so one failure shows up as
        // two names; the tests rely on their order.
        QT_WARNING_POP
        QObject::connect(reply, &QNetworkReply::errorOccurred, [this] { names.append(QStringLiteral("errorOccurred")); });
        QObject::connect(reply, &QNetworkReply::readyRead, [this] { names.append(QStringLiteral("readyRead")); });
        // Kept apart from the names, so that tests comparing the order of signals are not
        // disturbed by a varying number of progress reports.
        QObject::connect(reply, &QNetworkReply::downloadProgress,
                         [this](qint64 received, qint64 total) { progress.append(qMakePair(received, total)); });
    }
    QStringList names;
    QList<QPair<qint64, qint64>> progress;
};

} // namespace

// All tests talk to one local service whose routes are set up once in initTestCase(). follow()
// sends a request marked for redirect following, waitForEnd() runs the event loop until the reply
// is done, and the test then looks at the final reply, at the recorded signals and at the requests
// the service received.
class TestRedirects : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests, so its request list grows from one to the next; a test that counts all
    // requests clears it first.
    FakeService m_service;

    // Without the attribute the manager is not asked to follow redirects. The caller releases the
    // reply with deleteLater().
    QNetworkReply* follow(const QString& path)
    {
        QNetworkRequest request(m_service.url(path));
        request.setAttribute(NetworkAccessManagerEx::redirectionAttribute, rawHeaders::redirection::name);
        return networktest::manager()->get(request);
    }

    // A reply that has already finished does not emit the signal again, so isFinished() is asked
    // first; otherwise such a call would wait out the full 10 seconds and report failure.
    static bool waitForEnd(QNetworkReply* reply)
    {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        return reply->isFinished() || finished.wait(10000);
    }

private slots:
    // The service has to be started first, because its base URL goes into the configuration.
    void initTestCase()
    {
        QVERIFY(m_service.start());
        testsupport::writeServiceConfiguration(m_service.baseUrl());
        // /hop/N redirects N times before the content.
        m_service.route(QStringLiteral("/hop/*"), [](const FakeRequest& request) {
            // For "/hop/3" the parts between slashes are "", "hop" and "3", so section 2 is "3".
            // The answer points to /hop/2, then /hop/1, then /hop/0, which has the content.
            const int left = request.path.section(QLatin1Char('/'), 2).toInt();
            if (left == 0)
                return FakeResponse::ok("final");
            return FakeResponse::redirect("/hop/" + QByteArray::number(left - 1));
        });
        // A redirect to its own address, given a body so the test can tell that this very answer
        // is delivered.
        FakeResponse self = FakeResponse::redirect("/self");
        self.body = "moved here";
        m_service.route(QStringLiteral("/self"), self);
        // The target is relative and has a query. The route below is registered under the path
        // alone.
        m_service.route(QStringLiteral("/dir/start"), FakeResponse::redirect("next?x=1"));
        m_service.route(QStringLiteral("/dir/next"), FakeResponse::ok("relative"));
        m_service.route(QStringLiteral("/to-missing"), FakeResponse::redirect("/missing"));
        m_service.route(QStringLiteral("/missing"), FakeResponse::withStatus(404, "Gone Fishing", "nothing here"));
        // Long enough for the abort test to catch the request while it is running, yet shorter
        // than the limit in waitForEnd().
        m_service.route(QStringLiteral("/slow"), FakeResponse::ok("late").delayed(5000));
    }

    void followsAtMostFourRedirects_data()
    {
        QTest::addColumn<int>("redirects");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("none") << 0 << true;
        QTest::newRow("one") << 1 << true;
        QTest::newRow("four") << 4 << true;
        QTest::newRow("five: sixth reply fetched, then refused") << 5 << false;
    }

    // Four redirects are followed to the content and a fifth makes the chain fail. The limit is
    // noticed only after the next answer has come in, so with 5 redirects the service sees 6
    // requests, /hop/5 down to /hop/0.
    void followsAtMostFourRedirects()
    {
        QFETCH(int, redirects);
        QFETCH(bool, delivered);
        m_service.clearRequests();
        QNetworkReply* reply = follow(QStringLiteral("/hop/%1").arg(redirects));
        ReplyLog log(reply);
        QVERIFY(waitForEnd(reply));
        QCOMPARE(m_service.requestCount(), redirects + 1);
        QCOMPARE(reply->url(), m_service.url(QStringLiteral("/hop/0")));
        // Address and status are those of the last answer in both cases; with five redirects the
        // reply therefore has status 200 together with an error.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        if (delivered) {
            // The whole list is compared, so a successful chain must not let through any signal of
            // the hops in between, nor readyRead for this short body.
            QCOMPARE(log.names, (QStringList { "finished" }));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), QByteArray("final"));
        } else {
            // Consumers hear of the error through both signals before finished, so a finished
            // handler can already rely on error().
            QCOMPARE(log.names, (QStringList { "error", "errorOccurred", "finished" }));
            QCOMPARE(reply->error(), QNetworkReply::ProtocolFailure);
            QCOMPARE(reply->errorString(), QStringLiteral("Error : Too many redirections"));
        }
        reply->deleteLater();
    }

    // A redirect to the address just fetched ends the chain instead of running into the limit. The
    // 302 answer itself becomes the result, with its headers and body and without an error.
    void redirectToItselfEndsWithThatAnswer()
    {
        QNetworkReply* reply = follow(QStringLiteral("/self"));
        QVERIFY(waitForEnd(reply));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
        QCOMPARE(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl(), QUrl("/self"));
        QCOMPARE(reply->rawHeader("Location"), QByteArray("/self"));
        QCOMPARE(reply->readAll(), QByteArray("moved here"));
        reply->deleteLater();
    }

    // Pure address arithmetic, without a service. An empty "next" means that the chain ends here.
    void nextHop_data()
    {
        QTest::addColumn<QUrl>("target");
        QTest::addColumn<QUrl>("current");
        QTest::addColumn<QUrl>("next");
        // A port other than the default and a query make it visible what is carried over: the port
        // for relative targets, the query q=1 not.
        const QUrl current("https://portal.example:8443/dir/page?q=1");
        QTest::newRow("absolute path keeps scheme, host and port")
            << QUrl("/other?x=2") << current << QUrl("https://portal.example:8443/other?x=2");
        // The last path segment is replaced: "next" against /dir/page gives /dir/next.
        QTest::newRow("relative path below the current one")
            << QUrl("next") << current << QUrl("https://portal.example:8443/dir/next");
        // Only the path of such a target counts. The host it names is dropped, unlike in the next
        // row, where the scheme makes the URL absolute.
        QTest::newRow("host without scheme stays on the current host")
            << QUrl("//elsewhere.example/p") << current << QUrl("https://portal.example:8443/p");
        QTest::newRow("absolute URL taken as it is")
            << QUrl("http://elsewhere.example/p") << current << QUrl("http://elsewhere.example/p");
        QTest::newRow("same URL ends the chain") << current << current << QUrl();
        QTest::newRow("no target ends the chain") << QUrl() << current << QUrl();
    }

    void nextHop()
    {
        QFETCH(QUrl, target);
        QFETCH(QUrl, current);
        QFETCH(QUrl, next);
        // No manager is needed, as only redirectUrl() is called and nothing has to be sent.
        NetworkReplyEx reply(QNetworkRequest(), nullptr);
        QCOMPARE(reply.redirectUrl(target, current), next);
    }

    void relativeTargetFollowedOnTheSamePort()
    {
        QNetworkReply* reply = follow(QStringLiteral("/dir/start"));
        QVERIFY(waitForEnd(reply));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // The address is built from the service's own port, so a hop that lost the port would not
        // compare equal, nor would one that lost the query.
        QCOMPARE(reply->url(), m_service.url(QStringLiteral("/dir/next?x=1")));
        QCOMPARE(reply->readAll(), QByteArray("relative"));
        reply->deleteLater();
    }

    // When a later hop fails, the consumer sees that hop's status, reason phrase and body, not
    // those of the redirect that led there.
    void failingHopFailsTheChainWithItsStatus()
    {
        QNetworkReply* reply = follow(QStringLiteral("/to-missing"));
        ReplyLog log(reply);
        QVERIFY(waitForEnd(reply));
        // Whatever was signalled before the failure is cut off, because the test fixes only the
        // order from the error onwards.
        QCOMPARE(log.names.mid(log.names.indexOf(QStringLiteral("error"))),
                 (QStringList { "error", "errorOccurred", "finished" }));
        QCOMPARE(reply->error(), QNetworkReply::ContentNotFoundError);
        QVERIFY(reply->errorString().contains(QStringLiteral("Gone Fishing")));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), QByteArray("Gone Fishing"));
        QCOMPARE(reply->readAll(), QByteArray("nothing here"));
        reply->deleteLater();
    }

    void abortWhileRunningFailsOnceAfterwardsNothing()
    {
        QNetworkReply* reply = follow(QStringLiteral("/slow"));
        ReplyLog log(reply);
        // Waits until the request has reached the service, so that abort() hits a transfer under
        // way and not one still to be sent.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/slow")).size(), 1);
        reply->abort();
        QVERIFY(waitForEnd(reply));
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(reply->errorString(), QStringLiteral("Operation canceled"));
        // A copy of the signals so far. The second abort() must add nothing to it, either at once
        // or through events still queued, which is what processEvents() is there to bring out.
        const QStringList seen = log.names;
        reply->abort();
        QCoreApplication::processEvents();
        QCOMPARE(log.names, seen);
        reply->deleteLater();
    }

    // Progress is expected only when the total is known and the body comes in several parts. The
    // second row is as long and as slow as the third and differs just in having no Content-Length,
    // so it isolates that condition.
    void progressShowsOnlyRealBodies_data()
    {
        QTest::addColumn<FakeResponse>("content");
        QTest::addColumn<bool>("reported");
        QTest::newRow("short body in one piece is swallowed") << FakeResponse::ok("tiny") << false;
        FakeResponse unknownLength = FakeResponse::ok(QByteArray(1200, 'n')).throttled(4000);
        unknownLength.noContentLength = true;
        QTest::newRow("body of unknown length") << unknownLength << false;
        QTest::newRow("body arriving in parts") << FakeResponse::ok(QByteArray(1200, 'p')).throttled(4000) << true;
    }

    void progressShowsOnlyRealBodies()
    {
        QFETCH(FakeResponse, content);
        QFETCH(bool, reported);
        // A redirect with a small body of its own comes first.
        FakeResponse moved = FakeResponse::redirect("/progress/content");
        // These 5 bytes belong to the hop, not to the content. Reporting them would show as a step
        // with total 5 in the loop at the end.
        moved.body = "moved";
        m_service.route(QStringLiteral("/progress/start"), moved);
        m_service.route(QStringLiteral("/progress/content"), content);
        QNetworkReply* reply = follow(QStringLiteral("/progress/start"));
        ReplyLog log(reply);
        QVERIFY(waitForEnd(reply));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), content.body);
        QCOMPARE(!log.progress.isEmpty(), reported);
        if (reported) {
            // The first report has to be a partial one, below 1200 of 1200; a single report on
            // completion would not show progress.
            QVERIFY(log.progress.first().first < log.progress.first().second);
            QCOMPARE(log.progress.last(), qMakePair(qint64(content.body.size()), qint64(content.body.size())));
        }
        // Every report must name the size of the final content as its total, which rules out the
        // redirect's body and an unknown total of -1. Rows without reports have nothing to go
        // through here.
        for (const auto& step : qAsConst(log.progress))
            QCOMPARE(step.second, qint64(content.body.size()));
        reply->deleteLater();
    }

    // A parent that is not a network manager leaves the reply with nothing to send through. The
    // error is expected right after construction, since no event loop runs in between, and there
    // is neither an open device nor an inner reply.
    void withoutAManagerNothingIsSent()
    {
        QObject notAManager;
        NetworkReplyEx reply(QNetworkRequest(m_service.url(QStringLiteral("/hop/0"))), &notAManager);
        QCOMPARE(reply.error(), QNetworkReply::UnknownNetworkError);
        QCOMPARE(reply.errorString(), QStringLiteral("Application error : Undefined NAM"));
        QVERIFY(!reply.isOpen());
        QVERIFY(!reply.internalReply());
    }
};

LIRUNDA_TEST_MAIN(TestRedirects)
#include "tst_redirects.moc"
