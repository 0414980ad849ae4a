// A service that reads each request whole and closes the connection without
// an answer, over http and https: how often one call of the program reaches
// it. Our code sends a GET at most once more (the signing layer's second
// attempt, or one sending again of a request Qt failed unsent, never both); a
// job's request, which the job repeats itself, and a POST never. Qt itself
// may send any of them again on a connection that closed before the answer,
// up to three times per connection until an answer comes: what reaches the
// service lies between what our code handed to Qt and four times that.
#include "FakeService.h"
#include "TestMain.h"
#include "network_support.h"

#include "core/Constants.h"
#include "network/NetworkAccessManagerEx.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolProxy.h"
#include "service/WebApiProtocolReply.h"

#include <QNetworkReply>
#include <QPointer>

namespace {

// Qt's own sends of one request to a service that closes every connection
// unanswered: the first and at most three more.
const int qtSendsPerRequest = 4;

enum class Call {
    SessionStatus,        // plain web-API GET
    PageSizes,            // web-API GET that follows redirects
    Thumbnail,            // signed page image at thumbnail resolution
    PageImage,            // signed page image for the page view
    PageImageSignedFirst, // the same, the host's certificate known already
    OrderDescription,     // the jobs' requests, which the jobs repeat
    PrintPermission,
    PrintedPage,
    CopiedPage,
    Download,
    DisplayStatistics, // POST
    SignedPost,        // POST through the signing layer
};

bool reachesQt(const QNetworkRequest& request)
{
    // Tagged requests become our replies, which hand Qt untagged ones.
    return !request.attribute(NetworkAccessManagerEx::pageAttribute).isValid()
        && !request.attribute(NetworkAccessManagerEx::redirectionAttribute).isValid();
}

// Counts the requests for one path that the manager hands to Qt, for as
// long as it lives.
class SendCounter
{
public:
    SendCounter(NetworkAccessManagerEx* manager, const QString& path)
        : m_manager(manager)
    {
        manager->setRequestObserver([this, path](QNetworkAccessManager::Operation, const QNetworkRequest& request) {
            if (request.url().path() == path && reachesQt(request))
                ++sends;
        });
    }
    ~SendCounter() { m_manager->setRequestObserver(nullptr); }

    int sends = 0;

private:
    QPointer<NetworkAccessManagerEx> m_manager;
};

} // namespace

Q_DECLARE_METATYPE(FakeService::Transport)
Q_DECLARE_METATYPE(Call)

class TestUnansweredRequests : public QObject
{
    Q_OBJECT

private:
    static WebApiProtocolReply* make(Call call, const QUrl& document)
    {
        switch (call) {
        case Call::SessionStatus:
            return WebApiConstructor::sessionStatusQuery(document);
        case Call::PageSizes:
            return WebApiConstructor::pageSizesReply(document);
        case Call::Thumbnail:
            return WebApiConstructor::thumbnailReply(document, 2, 28.8);
        case Call::PageImage:
        case Call::PageImageSignedFirst:
            return WebApiConstructor::displayPageReply(document, 2, 96);
        case Call::OrderDescription:
            return WebApiConstructor::orderAsJsonReply(document);
        case Call::PrintPermission:
            // A plain reply of the manager: wrapped only to be watched alike.
            return new WebApiProtocolProxy(WebApiConstructor::printPermissionReply(document, { 2 }, QString()));
        case Call::PrintedPage:
            return WebApiConstructor::printPageReply(document, 2, 600, 800, false, QString());
        case Call::CopiedPage:
            return WebApiConstructor::copyPageReply(document, 2, QString());
        case Call::Download:
            return WebApiConstructor::downloadReply(document);
        case Call::DisplayStatistics:
            return WebApiConstructor::displayPageStatisticsReply(document, 2);
        case Call::SignedPost:
            return networktest::manager()->createSslThumbRequest(QNetworkAccessManager::PostOperation,
                                                                 QNetworkRequest(document), false);
        }
        return nullptr;
    }

    static QString pathOf(Call call, const QString& document)
    {
        switch (call) {
        case Call::SessionStatus:
            return document + QStringLiteral("/session/status");
        case Call::PageSizes:
            return document + QStringLiteral("/page/sizes");
        case Call::Thumbnail:
        case Call::PageImage:
        case Call::PageImageSignedFirst:
            return document + QStringLiteral("/page/2/display");
        case Call::OrderDescription:
            return document + QStringLiteral("/json");
        case Call::PrintPermission:
            return document + QStringLiteral("/access/print");
        case Call::PrintedPage:
            return document + QStringLiteral("/page/2/print");
        case Call::CopiedPage:
            return document + QStringLiteral("/page/2/copy");
        case Call::Download:
            return document + QStringLiteral("/file");
        case Call::DisplayStatistics:
            return document + QStringLiteral("/page/2/display/statistics");
        case Call::SignedPost:
            return document;
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        testsupport::trustTestCertificateAuthority();
    }

    void oneCallReachesTheServiceAFewTimesAtMost_data()
    {
        QTest::addColumn<FakeService::Transport>("transport");
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("ourSends"); // requests our code hands to Qt

        for (auto transport : { FakeService::Transport::Http, FakeService::Transport::Https }) {
            const char* scheme = transport == FakeService::Transport::Https ? "https" : "http";
            QTest::addRow("%s: web-API GET, sent again once", scheme) << transport << Call::SessionStatus << 2;
            QTest::addRow("%s: web-API GET following redirects, sent again once", scheme)
                << transport << Call::PageSizes << 2;
            QTest::addRow("%s: thumbnail, two sends", scheme) << transport << Call::Thumbnail << 2;
            QTest::addRow("%s: page image, two sends", scheme) << transport << Call::PageImage << 2;
            QTest::addRow("%s: order description, the job repeats it", scheme)
                << transport << Call::OrderDescription << 1;
            QTest::addRow("%s: print permission, the job repeats it", scheme)
                << transport << Call::PrintPermission << 1;
            QTest::addRow("%s: printed page, the job repeats it", scheme) << transport << Call::PrintedPage << 1;
            QTest::addRow("%s: copied page, the job repeats it", scheme) << transport << Call::CopiedPage << 1;
            QTest::addRow("%s: download, the job repeats it", scheme) << transport << Call::Download << 1;
            QTest::addRow("%s: display statistics POST, never again", scheme)
                << transport << Call::DisplayStatistics << 1;
            QTest::addRow("%s: signed POST, never again", scheme) << transport << Call::SignedPost << 1;
        }
        QTest::newRow("https: page image signed from the start, sent again once")
            << FakeService::Transport::Https << Call::PageImageSignedFirst << 2;
    }

    void oneCallReachesTheServiceAFewTimesAtMost()
    {
        QFETCH(FakeService::Transport, transport);
        QFETCH(Call, call);
        QFETCH(int, ourSends);

        FakeService service(transport);
        QVERIFY(service.start());
        testsupport::writeServiceConfiguration(service.baseUrl());
        NetworkAccessManagerEx* manager = networktest::manager();
        manager->removeSslThumbCache();
        if (call == Call::PageImageSignedFirst)
            manager->makeSslThumbCache(service.baseUrl().host(), networktest::thumbprintOf(QStringLiteral("server")));
        service.route(QStringLiteral("/*"), FakeResponse::closedUnanswered());

        const QString document = QStringLiteral("/doc/%1").arg(int(call));
        const QString path = pathOf(call, document);
        SendCounter counter(manager, path);
        QPointer<WebApiProtocolReply> reply = make(call, service.url(document));
        networktest::SignalLog log(reply);

        // A reply that kept sending would never end: stop as soon as it
        // sent more than it may.
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("finished")) > 0 || counter.sends > ourSends, 30000);
        QCOMPARE(counter.sends, ourSends);
        QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);

        // The server closes only once it has the request: all are here.
        const int arrivals = service.requestsTo(path).size();
        QVERIFY2(arrivals >= ourSends && arrivals <= ourSends * qtSendsPerRequest,
                 qPrintable(QStringLiteral("%1 arrivals").arg(arrivals)));
        delete reply.data();
    }
};

LIRUNDA_TEST_MAIN(TestUnansweredRequests)
#include "tst_unansweredrequests.moc"
