// Page images: a request tagged as a page goes through the network manager,
// which fetches the page's one-page PDF from the service and answers with the
// page rendered as a BMP image, at the resolution the page URL asks for.
#include "FakeService.h"
#include "PdfFixtures.h"
#include "TestMain.h"
#include "service_support.h"

#include "core/Constants.h"
#include "network/NetworkAccessManagerEx.h"
#include "service/LiruPageReply.h"
#include "service/PageRasterizer.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QThreadPool>

using testsupport::PdfPageDescription;

Q_DECLARE_METATYPE(PdfPageDescription)
Q_DECLARE_METATYPE(FakeResponse)

namespace {

servicetest::KitHooks& hooks = servicetest::kitHooks();

// The signals of a network reply by name, in order.
class ReplyLog : public QObject
{
    Q_OBJECT

public:
    explicit ReplyLog(QNetworkReply* reply)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { names << QStringLiteral("metaDataChanged"); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { names << QStringLiteral("readyRead"); });
        // The older signal by name: it is deprecated, and still what many consumers connect to.
        connect(reply, SIGNAL(error(QNetworkReply::NetworkError)), this, SLOT(recordError()));
        connect(reply, &QNetworkReply::errorOccurred, this, [this] { names << QStringLiteral("errorOccurred"); });
        connect(reply, &QNetworkReply::finished, this, [this] { names << QStringLiteral("finished"); });
    }

    QStringList names;
    int finishes() const { return names.count(QStringLiteral("finished")); }

private slots:
    void recordError() { names << QStringLiteral("error"); }
};

const QStringList delivered { "metaDataChanged", "readyRead", "finished" };
const QStringList fetchFailed { "metaDataChanged", "error", "errorOccurred", "finished" };
const QStringList renderFailed { "error", "errorOccurred", "finished" };

PdfPageDescription pageOf(QSizeF size, int rotation = 0)
{
    PdfPageDescription description;
    description.size = size;
    description.rotation = rotation;
    return description;
}

// Pixels where a 1-bit image is not black exactly where the reference is dark.
int monoMismatches(const QImage& image, const QImage& reference)
{
    int mismatches = 0;
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            const bool black = image.pixel(x, y) == qRgb(0, 0, 0);
            mismatches += black != (qGray(reference.pixel(x, y)) < 128) ? 1 : 0;
        }
    }
    return mismatches;
}

// The file Qt's own writer makes of an image.
QByteArray qtBmp(const QImage& image)
{
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return file;
}

QByteArray serverThumbprint()
{
    QFile file(testsupport::certificatePath(QStringLiteral("server.pem")));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QSslCertificate(&file).digest(QCryptographicHash::Sha1);
}

} // namespace

class TestPageReply : public QObject
{
    Q_OBJECT

private:
    FakeService m_service { FakeService::Transport::Https };
    NetworkAccessManagerEx* m_manager = nullptr;
    QByteArray m_a4;

    // The document's page 1 as its image URL names it; the PDF lives at the
    // same address without the image items.
    QUrl pageUrl(const QString& imageItems) const
    {
        return m_service.url(QStringLiteral("/doc/7/page/1/display?v=2")
                             + (imageItems.isEmpty() ? QString() : QLatin1Char('&') + imageItems));
    }
    QUrl pdfUrl() const { return m_service.url(QStringLiteral("/doc/7/page/1/display?v=2")); }

    void servePdf(const FakeResponse& response)
    {
        m_service.route(QStringLiteral("/doc/7/page/1/display"), response);
    }

    LiruPageReply* requestPage(const QString& imageItems)
    {
        QNetworkRequest request(pageUrl(imageItems));
        request.setAttribute(NetworkAccessManagerEx::pageAttribute, contentTypes::documentPage);
        QNetworkReply* reply = LirundaApplication::networkAccessManager()->get(request);
        auto* page = qobject_cast<LiruPageReply*>(reply);
        if (!page)
            delete reply;
        return page;
    }

    // Holds the next render inside the kit until released.
    // (The fetch needs the event loop: wait for the render without blocking it.)
    bool holdRendering(LiruPageReply* reply)
    {
        hooks.hold = true;
        QDeadlineTimer deadline(20000);
        while (!hooks.entered.tryAcquire() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return !deadline.hasExpired() && reply->state() == 2;
    }
    void releaseRendering()
    {
        hooks.hold = false;
        hooks.gate.release();
    }

private slots:
    void initTestCase()
    {
        QThreadPool::globalInstance()->setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
        testsupport::trustTestCertificateAuthority();
        QVERIFY(testsupport::startAsTheService(m_service));
        m_manager = qobject_cast<NetworkAccessManagerEx*>(LirundaApplication::networkAccessManager());
        QVERIFY(m_manager);
        m_a4 = testsupport::onePagePdf();
    }

    void init()
    {
        hooks.reset();
        PageRasterizer::setRenderKit(&servicetest::hookedKit());
        servePdf(FakeResponse::ok(m_a4, "application/pdf"));
        m_service.clearRequests();
    }

    void cleanup()
    {
        hooks.hold = false;
        hooks.gate.release(100);
        servicetest::drainPool();
        hooks.gate.acquire(hooks.gate.available());
        hooks.entered.acquire(hooks.entered.available());
        PageRasterizer::setRenderKit(nullptr);
    }

    void extractImagePrefsReadsTheQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("mono");

        QTest::newRow("nothing given") << "v=2" << -1.0 << -1.0 << -1.0 << false;
        QTest::newRow("resolution in black and white") << "dpi=96&mono=1" << 96.0 << -1.0 << -1.0 << true;
        QTest::newRow("resolution wins over a box") << "width=600&height=800&dpi=72" << 72.0 << -1.0 << -1.0 << false;
        QTest::newRow("negative resolution counts by its size") << "dpi=-72" << 72.0 << -1.0 << -1.0 << false;
        QTest::newRow("escaped exponent") << "dpi=1.5e%2B02" << 150.0 << -1.0 << -1.0 << false;
        QTest::newRow("resolution no number: box not read")
            << "dpi=high&width=600&height=800" << -1.0 << -1.0 << -1.0 << false;
        QTest::newRow("box") << "width=600&height=-800" << -1.0 << 600.0 << 800.0 << false;
        QTest::newRow("width alone: square") << "width=500" << -1.0 << 500.0 << 500.0 << false;
        QTest::newRow("height no number: square") << "width=500&height=tall" << -1.0 << 500.0 << 500.0 << false;
        QTest::newRow("height alone not read") << "height=500" << -1.0 << -1.0 << -1.0 << false;
        QTest::newRow("width no number") << "width=wide&height=800" << -1.0 << -1.0 << 800.0 << false;
        QTest::newRow("mono 0") << "mono=0" << -1.0 << -1.0 << -1.0 << false;
        QTest::newRow("mono any other integer") << "mono=2" << -1.0 << -1.0 << -1.0 << true;
        QTest::newRow("mono no integer") << "mono=yes" << -1.0 << -1.0 << -1.0 << false;
    }

    void extractImagePrefsReadsTheQuery()
    {
        QFETCH(QString, query);
        QFETCH(double, dpi);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(bool, mono);

        const ImagePrefs prefs = LiruPageReplyParent::extractImagePrefs(QUrl(QStringLiteral("http://h/p?") + query));
        QCOMPARE(prefs.dpi, dpi);
        QCOMPARE(prefs.width, width);
        QCOMPARE(prefs.height, height);
        QCOMPARE(prefs.mono, mono);
    }

    void purifyUrlRemovesTheImageItems_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("pure");

        QTest::newRow("only image items: no '?' left") << "http://h/p/1/display?dpi=96&mono=1"
                                                       << QByteArray("http://h/p/1/display");
        QTest::newRow("image items at the end: no '&' left") << "http://h/p?v=2&width=600&height=800"
                                                             << QByteArray("http://h/p?v=2");
        QTest::newRow("items around them stay in order") << "http://h/p?dpi=96&v=2&mono=1&w=3"
                                                         << QByteArray("http://h/p?v=2&w=3");
        QTest::newRow("every repeat goes") << "http://h/p?dpi=1&v=2&dpi=2" << QByteArray("http://h/p?v=2");
        QTest::newRow("others keep their escaping") << "http://h/p?q=C%2B%2B%26&dpi=96"
                                                    << QByteArray("http://h/p?q=C%2B%2B%26");
        QTest::newRow("nothing to remove") << "http://h/p?v=2" << QByteArray("http://h/p?v=2");
    }

    void purifyUrlRemovesTheImageItems()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, pure);
        QCOMPARE(LiruPageReplyParent::PurifyUrl(QUrl::fromEncoded(url.toLatin1())).toEncoded(), pure);
    }

    void deliversThePageAsBmp_data()
    {
        QTest::addColumn<PdfPageDescription>("description");
        QTest::addColumn<QString>("imageItems");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<bool>("mono");

        const PdfPageDescription a4;
        QTest::newRow("96 dpi in black and white") << a4 << "dpi=96&mono=1" << 96.0 << true;
        QTest::newRow("box 600 by 800 on portrait A4: about 68.4 dpi")
            << a4 << "width=600&height=800" << 800 * 72 / 842.0 << false;
        QTest::newRow("same box on a landscape page: 800 wide, 600 high")
            << pageOf({595, 842}, 90) << "width=600&height=800" << 800 * 72 / 842.0 << false;
        QTest::newRow("width alone: square box of 500") << a4 << "width=500" << 500 * 72 / 842.0 << false;
        QTest::newRow("neither resolution nor box: 9.6 dpi") << a4 << "" << 9.6 << false;
        QTest::newRow("width no number: 9.6 dpi") << a4 << "width=wide&height=800" << 9.6 << false;
        QTest::newRow("negative resolution: its size") << a4 << "dpi=-72" << 72.0 << false;
    }

    void deliversThePageAsBmp()
    {
        QFETCH(PdfPageDescription, description);
        QFETCH(QString, imageItems);
        QFETCH(double, dpi);
        QFETCH(bool, mono);

        const QByteArray pdf = testsupport::onePagePdf(description);
        servePdf(FakeResponse::ok(pdf, "application/pdf"));
        LiruPageReply* reply = requestPage(imageItems);
        QVERIFY(reply);
        ReplyLog log(reply);
        QCOMPARE(reply->state(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(log.finishes(), 1, 20000);

        QCOMPARE(log.names, delivered);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->state(), 2);
        QVERIFY2(qAbs(reply->dpi() - dpi) < 0.001, qPrintable(QString::number(reply->dpi())));
        QCOMPARE(reply->reductionFactor, 1.0);
        QVERIFY(!hooks.renderedOnGuiThread);
        // One fetch, for the PDF without the image items.
        QCOMPARE(m_service.requestCount(), 1);
        QCOMPARE(m_service.lastRequest().target, pdfUrl().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        QCOMPARE(reply->url(), pdfUrl());

        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), QByteArray("img/bmp"));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), QByteArray("Ok"));
        QCOMPARE(reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(), false);
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        QCOMPARE(reply->bytesAvailable(), length);
        const QByteArray body = reply->readAll();
        QCOMPARE(qint64(body.size()), length);
        QVERIFY(reply->atEnd());

        const QImage image = QImage::fromData(body, "BMP");
        const QImage reference = testsupport::referencePageImage(pdf, reply->dpi(), !mono);
        QCOMPARE(image.size(), reference.size());
        if (mono) {
            QCOMPARE(image.depth(), 1);
            QCOMPARE(monoMismatches(image, reference), 0);
        } else {
            // Byte for byte the file Qt's writer makes of poppler's picture.
            QCOMPARE(body, qtBmp(reference));
        }

        // The same page as the image the body is written from.
        const QImage taken = reply->pageImage();
        QCOMPARE(taken.format(), mono ? QImage::Format_Mono : QImage::Format_RGB32);
        QCOMPARE(taken.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
        reply->deleteLater();
    }

    void bodyReadsInAnyPiecesAndTheImageIsShared()
    {
        LiruPageReply* reply = requestPage(QStringLiteral("dpi=30"));
        QVERIFY(reply);
        QVERIFY(reply->pageImage().isNull());
        ReplyLog log(reply);
        QTRY_COMPARE_WITH_TIMEOUT(log.finishes(), 1, 20000);
        QCOMPARE(log.names, delivered);

        // Random access once delivered: the whole size is known and the body
        // can be read again from any point.
        QVERIFY(!reply->isSequential());
        const QByteArray whole = reply->readAll();
        QCOMPARE(reply->size(), qint64(whole.size()));
        QCOMPARE(reply->bytesAvailable(), qint64(0));
        for (int piece : {1, 7, 4096}) {
            QVERIFY(reply->seek(0));
            QByteArray pieces;
            while (!reply->atEnd())
                pieces += reply->read(piece);
            QCOMPARE(pieces, whole);
        }
        QVERIFY(reply->seek(1000));
        QCOMPARE(reply->read(10), whole.mid(1000, 10));

        // Every taker shares the one image; a taker's change stays its own.
        const QImage first = reply->pageImage();
        QImage second = reply->pageImage();
        QCOMPARE(second.constBits(), first.constBits());
        second.fill(Qt::red);
        QVERIFY(reply->seek(0));
        QCOMPARE(reply->readAll(), whole);
        delete reply;
        QCOMPARE(QImage::fromData(whole, "BMP").convertToFormat(QImage::Format_RGB32), first);
    }

    void reportsFailures_data()
    {
        QTest::addColumn<QString>("imageItems");
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QNetworkReply::NetworkError>("code");
        QTest::addColumn<QString>("text");      // empty: the fetch's own
        QTest::addColumn<int>("status");        // 0: none
        QTest::addColumn<QByteArray>("body");   // what reading the reply gives
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("names");

        const QString renderText = QStringLiteral("Error: unable to save image to buffer");
        // (A box of no size at all makes poppler fall back to Letter.)
        const QByteArray noHeight = testsupport::onePagePdf(pageOf({595, 0}));
        const QByteArray noWidth = testsupport::onePagePdf(pageOf({0, 842}));
        QTest::newRow("404 on the PDF fetch")
            << "dpi=96" << FakeResponse::withStatus(404, "Nowhere", "no such page") << QNetworkReply::ContentNotFoundError
            << QString() << 404 << QByteArray("no such page") << 3 << fetchFailed;
        QTest::newRow("connection dropped") << "dpi=96" << FakeResponse::dropped() << QNetworkReply::RemoteHostClosedError
                                            << QString() << 0 << QByteArray() << 3 << fetchFailed;
        QTest::newRow("body is no PDF")
            << "dpi=96" << FakeResponse::ok("<html>sorry</html>") << QNetworkReply::ContentNotFoundError << renderText
            << 0 << QByteArray() << 2 << renderFailed;
        QTest::newRow("page of zero height at 96 dpi")
            << "dpi=96" << FakeResponse::ok(noHeight, "application/pdf") << QNetworkReply::ContentNotFoundError
            << renderText << 0 << QByteArray() << 2 << renderFailed;
        QTest::newRow("page of zero width fitted into a box")
            << "width=600&height=800" << FakeResponse::ok(noWidth, "application/pdf")
            << QNetworkReply::ContentNotFoundError << renderText << 0 << QByteArray() << 2 << renderFailed;
        QTest::newRow("infinite resolution")
            << "dpi=inf" << FakeResponse::ok(m_a4, "application/pdf") << QNetworkReply::ContentNotFoundError
            << renderText << 0 << QByteArray() << 2 << renderFailed;
        QTest::newRow("resolution not a number")
            << "dpi=nan" << FakeResponse::ok(m_a4, "application/pdf") << QNetworkReply::ContentNotFoundError
            << renderText << 0 << QByteArray() << 2 << renderFailed;
    }

    void reportsFailures()
    {
        QFETCH(QString, imageItems);
        QFETCH(FakeResponse, response);
        QFETCH(QNetworkReply::NetworkError, code);
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, state);
        QFETCH(QStringList, names);

        servePdf(response);
        LiruPageReply* reply = requestPage(imageItems);
        QVERIFY(reply);
        QString fetchText;
        connect(reply, &QNetworkReply::errorOccurred, this,
                [reply, &fetchText] { fetchText = reply->internalReply()->errorString(); });
        ReplyLog log(reply);
        QTRY_COMPARE_WITH_TIMEOUT(log.finishes(), 1, 20000);
        servicetest::drainPool();

        QCOMPARE(log.names, names); // and no further render, no second finish
        QCOMPARE(reply->error(), code);
        QCOMPARE(reply->errorString(), text.isEmpty() ? fetchText : text);
        QCOMPARE(reply->state(), state);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        if (status)
            QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), QByteArray("Nowhere"));
        QCOMPARE(reply->url(), pdfUrl());
        QCOMPARE(reply->readAll(), body);
        QVERIFY(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray() != "img/bmp");
        QVERIFY(reply->pageImage().isNull());
        reply->deleteLater();
    }

    void followsRedirectsOnlyWhenTaggedSo_data()
    {
        QTest::addColumn<bool>("redirectTag");
        QTest::newRow("both tags: the PDF is fetched where it moved") << true;
        QTest::newRow("page tag alone: the redirect is the answer") << false;
    }

    void followsRedirectsOnlyWhenTaggedSo()
    {
        QFETCH(bool, redirectTag);
        servePdf(FakeResponse::redirect(m_service.url(QStringLiteral("/moved/7.pdf")).toEncoded()));
        m_service.route(QStringLiteral("/moved/7.pdf"), FakeResponse::ok(m_a4, "application/pdf"));

        QNetworkRequest request(pageUrl(QStringLiteral("dpi=20")));
        request.setAttribute(NetworkAccessManagerEx::pageAttribute, contentTypes::documentPage);
        if (redirectTag)
            request.setAttribute(NetworkAccessManagerEx::redirectionAttribute, rawHeaders::redirection::name);
        auto* reply = qobject_cast<LiruPageReply*>(LirundaApplication::networkAccessManager()->get(request));
        QVERIFY(reply);
        ReplyLog log(reply);
        QTRY_COMPARE_WITH_TIMEOUT(log.finishes(), 1, 20000);

        if (redirectTag) {
            QCOMPARE(log.names, delivered);
            QCOMPARE(reply->url(), m_service.url(QStringLiteral("/moved/7.pdf")));
            QCOMPARE(QImage::fromData(reply->readAll(), "BMP").size(), QSize(165, 234));
        } else {
            QCOMPARE(log.names, renderFailed);
            QCOMPARE(m_service.requestsTo(QStringLiteral("/moved/7.pdf")).size(), 0);
        }
        reply->deleteLater();
    }

    void newResolutionWhileFetching_data()
    {
        QTest::addColumn<QString>("imageItems");
        QTest::addColumn<QString>("urlItems"); // of the reply's URL once the resolution changed

        QTest::newRow("the dpi item shows the new value") << "dpi=50&mono=0" << "mono=0&dpi=30";
        QTest::newRow("a box no longer counts") << "width=600&height=800" << "width=600&height=800";
    }

    void newResolutionWhileFetching()
    {
        QFETCH(QString, imageItems);
        QFETCH(QString, urlItems);

        LiruPageReply* reply = requestPage(imageItems);
        QVERIFY(reply);
        ReplyLog log(reply);
        QCOMPARE(reply->state(), 1);
        reply->invalidateDpi(30);
        QCOMPARE(reply->url(), pageUrl(urlItems));
        QCOMPARE(reply->dpi(), 30.0);

        QTRY_COMPARE_WITH_TIMEOUT(log.finishes(), 1, 20000);
        QCOMPARE(log.names, delivered);
        QCOMPARE(hooks.resolutions(), QList<double> { 30 });
        QCOMPARE(QImage::fromData(reply->readAll(), "BMP").size(), QSize(248, 351));
        reply->deleteLater();
    }

    void newResolutionWhileRenderingRendersAgain()
    {
        LiruPageReply* reply = requestPage(QStringLiteral("dpi=50"));
        QVERIFY(reply);
        ReplyLog log(reply);
        QVERIFY(holdRendering(reply));
        reply->invalidateDpi(30);
        releaseRendering();

        // The image at 50 dpi is dropped without a word.
        QTRY_COMPARE_WITH_TIMEOUT(log.finishes(), 1, 20000);
        QCOMPARE(log.names, delivered);
        QCOMPARE(hooks.resolutions(), (QList<double> { 50, 30 }));
        const QByteArray body = reply->readAll();
        QCOMPARE(QImage::fromData(body, "BMP").size(), QSize(248, 351));
        QCOMPARE(m_service.requestCount(), 1);

        // Once delivered, a change has no effect.
        reply->invalidateDpi(200);
        servicetest::drainPool();
        QCOMPARE(hooks.resolutions(), (QList<double> { 50, 30 }));
        QCOMPARE(log.names, delivered);
        reply->deleteLater();
    }

    void closeOrAbort_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::addColumn<bool>("whileRendering");

        QTest::newRow("close while fetching ends the reply") << false << false;
        QTest::newRow("abort while fetching ends the reply") << true << false;
        QTest::newRow("close while rendering changes nothing") << false << true;
        QTest::newRow("abort while rendering changes nothing") << true << true;
    }

    void closeOrAbort()
    {
        QFETCH(bool, abort);
        QFETCH(bool, whileRendering);

        if (!whileRendering)
            servePdf(FakeResponse::ok(m_a4, "application/pdf").delayed(300));
        LiruPageReply* reply = requestPage(QStringLiteral("dpi=40"));
        QVERIFY(reply);
        ReplyLog log(reply);
        if (whileRendering)
            QVERIFY(holdRendering(reply));
        else
            QTRY_COMPARE(m_service.requestCount(), 1);

        if (abort)
            reply->abort();
        else
            reply->close();
        releaseRendering();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishes(), 1, 20000);
        servicetest::drainPool();

        if (whileRendering) {
            QCOMPARE(log.names, delivered);
            QCOMPARE(reply->state(), 2);
            QCOMPARE(QImage::fromData(reply->readAll(), "BMP").size(), QSize(331, 468));
        } else {
            QCOMPARE(log.names, fetchFailed);
            QCOMPARE(reply->state(), 3);
            QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
            QCOMPARE(hooks.renders.load(), 0);
        }
        reply->deleteLater();
    }

    void destroyedWhileRenderingEmitsNothing()
    {
        LiruPageReply* reply = requestPage(QStringLiteral("dpi=40"));
        QVERIFY(reply);
        QPointer<QNetworkReply> fetch = reply->internalReply();
        auto* log = new ReplyLog(reply);
        QVERIFY(holdRendering(reply));
        delete reply;
        releaseRendering();
        servicetest::drainPool();

        QVERIFY(log->names.isEmpty());
        QTRY_VERIFY(!fetch);
        delete log;
    }

    void halvedResolutionShowsInTheCriticalDrop()
    {
        LiruPageReply* reply = requestPage(QStringLiteral("dpi=96"));
        QVERIFY(reply);
        // The viewer wanted twice what it asked for; the renderer fails once.
        reply->dpiRatio = 2;
        hooks.failuresLeft = 1;
        ReplyLog log(reply);
        QTRY_COMPARE_WITH_TIMEOUT(log.finishes(), 1, 20000);

        QCOMPARE(log.names, delivered);
        QCOMPARE(reply->reductionFactor, 2.0);
        QCOMPARE(reply->dpiCriticalDrop(), 4.0);
        QCOMPARE(reply->dpiRatio, 2.0);
        QCOMPARE(QImage::fromData(reply->readAll(), "BMP").size(), QSize(397, 561));
        reply->deleteLater();
    }

    void signedRetryCarriesTheViewersMembers()
    {
        // The service wants a signature; the host's certificate is not known yet.
        m_manager->removeSslThumbCache();
        m_service.route(QStringLiteral("/doc/9/page/1/display"), [this](const FakeRequest& request) {
            return request.hasHeader(rawHeaders::clientSignature::name) ? FakeResponse::ok(m_a4, "application/pdf")
                                                                        : FakeResponse::withStatus(401);
        });
        WebApiProtocolReply* call = WebApiConstructor::displayPageReply(m_service.url(QStringLiteral("/doc/9")), 1, 20);
        auto* first = qobject_cast<LiruPageReply*>(call->originalReply());
        QVERIFY(first);
        first->pageNumber = 5;
        first->requester = this;
        first->dpiRatio = 1.5;
        QSignalSpy finished(call, &WebApiProtocolReply::finished);
        QVERIFY(finished.wait(20000));

        auto* retry = qobject_cast<LiruPageReply*>(call->originalReply());
        QVERIFY(retry && retry != first);
        QCOMPARE(call->error(), QNetworkReply::NoError);
        QCOMPARE(retry->header(QNetworkRequest::ContentTypeHeader).toByteArray(), QByteArray("img/bmp"));
        QCOMPARE(retry->pageImage().size(), QSize(165, 234));
        QCOMPARE(retry->pageNumber, 5);
        QCOMPARE(retry->requester.data(), this);
        QCOMPARE(retry->dpiRatio, 1.5);

        // The signature is bound to the certificate of the first page fetch's connection.
        const QList<FakeRequest> requests = m_service.requestsTo(QStringLiteral("/doc/9/page/1/display"));
        QCOMPARE(requests.size(), 2);
        QVERIFY(!requests.at(0).hasHeader(rawHeaders::clientSignature::name));
        QVERIFY(requests.at(1).hasHeader(rawHeaders::clientSignature::name));
        QCOMPARE(HttpsNetworkRequestManager::thumbprintSSL(first), serverThumbprint());
        QCOMPARE(m_manager->sslThumbForHost(QStringLiteral("127.0.0.1")), serverThumbprint());
        call->deleteLater();
    }

    void withoutManagerFailsOnceConstructed()
    {
        QObject notAManager;
        auto* reply = new LiruPageReply(QNetworkRequest(pageUrl(QStringLiteral("dpi=96"))), &notAManager);
        ReplyLog log(reply);
        QVERIFY(log.names.isEmpty());
        QTRY_COMPARE(log.finishes(), 1);
        QCOMPARE(log.names, renderFailed);
        QCOMPARE(reply->error(), QNetworkReply::UnknownNetworkError);
        QCOMPARE(reply->state(), 3);
        QCOMPARE(m_service.requestCount(), 0);
    }
};

LIRUNDA_TEST_MAIN(TestPageReply)
#include "tst_pagereply.moc"
