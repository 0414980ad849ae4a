// One answer that breaks off (shorter than its Content-Length, then the
// connection closes) fails its own request only: the requests that waited
// for a connection to the same host meanwhile still reach the service and
// get their answers, over http and https alike, through every kind of reply
// the program makes.
#include "FakeService.h"
#include "TestMain.h"
#include "network_support.h"

#include "PdfFixtures.h"

#include "core/Constants.h"
#include "network/NetworkAccessManagerEx.h"
#include "service/LiruPageReplyParent.h"
#include "service/WebApiProtocolReply.h"

#include <QNetworkReply>
#include <QPointer>

#include <memory>
#include <vector>

namespace {

// Qt opens this many connections to one host; more requests wait for one.
const int connectionsPerHost = 6;
const int waitingRequests = 4;

// The ways the program calls the service: a plain call, one that follows
// redirects, and a signed page image (fetched as a PDF, delivered rendered).
enum class CallKind { Plain, FollowingRedirects, PageImage };

} // namespace

Q_DECLARE_METATYPE(FakeService::Transport)
Q_DECLARE_METATYPE(CallKind)

class TestBrokenAnswer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeService> m_service;

    WebApiProtocolReply* call(CallKind kind, const QString& path)
    {
        QNetworkRequest request(m_service->url(path));
        if (kind == CallKind::FollowingRedirects)
            request.setAttribute(NetworkAccessManagerEx::redirectionAttribute,
                                 QVariant(rawHeaders::redirection::name));
        if (kind == CallKind::PageImage) {
            request.setUrl(m_service->url(path + QStringLiteral("?dpi=28.8")));
            request.setAttribute(NetworkAccessManagerEx::pageAttribute, QVariant(contentTypes::documentPage));
        }
        return networktest::manager()->createSslThumbRequest(QNetworkAccessManager::GetOperation, request,
                                                             kind != CallKind::PageImage);
    }

    // The answer as its consumer takes it when the call ends.
    static bool answered(CallKind kind, WebApiProtocolReply* reply, const networktest::SignalLog& log,
                         const QString& path)
    {
        if (kind == CallKind::PageImage) {
            auto* page = qobject_cast<LiruPageReplyParent*>(reply->originalReply());
            return page && !page->pageImage().isNull();
        }
        return log.bodyAtFinish == path.toUtf8();
    }

private slots:
    void othersStillReachTheService_data()
    {
        QTest::addColumn<FakeService::Transport>("transport");
        QTest::addColumn<CallKind>("kind");
        QTest::addColumn<int>("missing"); // bytes the broken answer lacks
        for (auto transport : { FakeService::Transport::Http, FakeService::Transport::Https }) {
            const char* scheme = transport == FakeService::Transport::Https ? "https" : "http";
            QTest::addRow("%s: plain calls, 500 bytes short", scheme) << transport << CallKind::Plain << 500;
            QTest::addRow("%s: plain calls, no body at all", scheme) << transport << CallKind::Plain << -1;
            QTest::addRow("%s: calls following redirects, 500 bytes short", scheme)
                << transport << CallKind::FollowingRedirects << 500;
            QTest::addRow("%s: signed page images, 500 bytes short", scheme) << transport << CallKind::PageImage << 500;
        }
    }

    void othersStillReachTheService()
    {
        QFETCH(FakeService::Transport, transport);
        QFETCH(CallKind, kind);
        QFETCH(int, missing);

        m_service.reset(new FakeService(transport));
        testsupport::trustTestCertificateAuthority();
        QVERIFY(m_service->start());
        testsupport::writeServiceConfiguration(m_service->baseUrl());
        const QByteArray pdf = testsupport::onePagePdf();
        const QByteArray whole = (kind == CallKind::PageImage ? pdf : QByteArray(1000, 'b')) + QByteArray(qMax(missing, 0), '\n');
        auto brokenGate = std::make_shared<FakeGate>();
        auto othersGate = std::make_shared<FakeGate>();
        m_service->route(QStringLiteral("/broken"),
                         FakeResponse::ok(whole, "application/pdf").cutAfter(missing < 0 ? 0 : whole.size() - missing)
                             .heldBy(brokenGate));
        m_service->route(QStringLiteral("/other/*"), [othersGate, kind, pdf](const FakeRequest& request) {
            return FakeResponse::ok(kind == CallKind::PageImage ? pdf : request.path.toUtf8(), "application/pdf")
                .heldBy(othersGate);
        });

        // The broken answer comes while every connection is busy and more
        // requests wait for one.
        QPointer<WebApiProtocolReply> broken = call(kind, QStringLiteral("/broken"));
        networktest::SignalLog brokenLog(broken);
        QList<QPointer<WebApiProtocolReply>> others;
        std::vector<std::unique_ptr<networktest::SignalLog>> logs;
        QStringList paths;
        for (int i = 1; i < connectionsPerHost + waitingRequests; ++i) {
            paths << QStringLiteral("/other/%1").arg(i);
            others.append(call(kind, paths.last()));
            logs.push_back(std::make_unique<networktest::SignalLog>(others.last()));
        }
        QTRY_COMPARE(m_service->requestCount(), connectionsPerHost);
        brokenGate->open();
        QTRY_VERIFY(brokenLog.count(QStringLiteral("finished")) > 0);
        othersGate->open();

        for (int i = 0; i < others.size(); ++i) {
            WebApiProtocolReply* other = others.at(i);
            QTRY_VERIFY(logs.at(size_t(i))->count(QStringLiteral("finished")) > 0);
            QVERIFY2(other->error() == QNetworkReply::NoError, qPrintable(paths.at(i) + ": " + other->errorString()));
            QVERIFY(answered(kind, other, *logs.at(size_t(i)), paths.at(i)));
            QCOMPARE(m_service->requestsTo(paths.at(i)).size(), 1);
        }
        QCOMPARE(broken->error(), QNetworkReply::RemoteHostClosedError);

        delete broken.data();
        qDeleteAll(others);
        m_service.reset();
    }
};

LIRUNDA_TEST_MAIN(TestBrokenAnswer)
#include "tst_brokenanswer.moc"
