// The document viewer against the fake service over https, with real page
// replies: the viewer in a portal page, the page image at the size and
// resolution the zoom and the screen need, moving between pages, zoom steps
// and fit modes, rotation and inversion, the pictures of failed pages and the
// display statistics.
#include "PdfFixtures.h"
#include "TestMain.h"
#include "viewer_support.h"

#include "network/HttpAnswer.h"
#include "network/HttpsNetworkRequestManager.h"
#include "core/LirundaSettings.h"
#include "operations/OrderDesk.h"
#include "platform/PdfRenderKit.h"
#include "service/LiruPageReply.h"
#include "service/PageRasterizer.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"
#include "service/WebPluginFactoryEx.h"
#include "viewer/DocumentWidget.h"
#include "viewer/GraphicsViewPrivate.h"
#include "viewer/Navigator.h"
#include "viewer/Scaler.h"
#include "viewer/ThumbnailModel.h"

#include <QAction>
#include <QAbstractNetworkCache>
#include <QComboBox>
#include <QToolButton>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QScrollBar>
#include <QStateMachine>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <QElapsedTimer>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

using namespace viewertest;

Q_DECLARE_METATYPE(FakeResponse)

namespace {

// How far a shown page may lie from poppler's own rendering: the mean
// difference per channel, out of 255.
double meanDifference(const QImage& a, const QImage& b)
{
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    if (left.size() != right.size())
        return 255;
    qint64 sum = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x)
            sum += qAbs(qRed(l[x]) - qRed(r[x])) + qAbs(qGreen(l[x]) - qGreen(r[x])) + qAbs(qBlue(l[x]) - qBlue(r[x]));
    }
    return double(sum) / (3.0 * left.width() * left.height());
}

// A renderer that cannot render above a resolution: the rasterizer halves
// the resolution until it can.
std::atomic<double> renderLimitDpi { 0 };

int limitedRender(PdfKitDocument* document, int page, double dpi, int mode, QImage* image)
{
    if (dpi > renderLimitDpi)
        return pdfKitRenderFailed;
    return pdfRenderPageImage(document, page, dpi, mode, image);
}

const PdfRenderKit& limitedKit()
{
    static const PdfRenderKit kit = [] {
        PdfRenderKit limited = PdfRenderKit::standard();
        limited.renderPageImage = limitedRender;
        return limited;
    }();
    return kit;
}

// A renderer that renders nothing but thumbnails, or nothing at all.
std::atomic<bool> renderThumbnails { false };

int thumbnailsOnlyRender(PdfKitDocument* document, int page, double dpi, int mode, QImage* image)
{
    if (!renderThumbnails || !qFuzzyCompare(dpi, ThumbnailModel::thumbnailDpi))
        return pdfKitRenderFailed;
    return pdfRenderPageImage(document, page, dpi, mode, image);
}

const PdfRenderKit& thumbnailsOnlyKit()
{
    static const PdfRenderKit kit = [] {
        PdfRenderKit thumbnails = PdfRenderKit::standard();
        thumbnails.renderPageImage = thumbnailsOnlyRender;
        return thumbnails;
    }();
    return kit;
}

// A page reply that ends as the service's "200" without error and without
// an image. Made without a network manager it fails at once as having none;
// here it ends as answered instead.
class ImagelessPageReply : public LiruPageReply
{
public:
    explicit ImagelessPageReply(const QUrl& url)
        : LiruPageReply(QNetworkRequest(url), nullptr)
    {
        setError(QNetworkReply::NoError, QString());
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
    }
};

// The viewer's page call around such a reply, ending when the reply does.
class ImagelessPageCall : public WebApiProtocolReply
{
public:
    explicit ImagelessPageCall(const QUrl& url)
        : m_page(new ImagelessPageReply(url))
    {
        m_page->setParent(this);
        connect(m_page, &QNetworkReply::finished, this, &WebApiProtocolReply::finished);
    }
    QNetworkReply* originalReply() const override { return m_page; }

private:
    ImagelessPageReply* m_page;
};

// Navigations a portal page asked for once it was shown; none is made.
class PortalPage : public QWebPage
{
public:
    QList<QUrl> navigations;
    bool shown = false;

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override
    {
        if (!shown)
            return QWebPage::acceptNavigationRequest(frame, request, type);
        navigations << request.url();
        return false;
    }
};

} // namespace

// The pictures the page view showed, one per paint of its viewport.
class ViewportPaints : public QObject
{
public:
    explicit ViewportPaints(const viewertest::Viewer& viewer)
        : m_viewer(viewer)
    {
        viewer.graphicsView->viewport()->installEventFilter(this);
    }
    QList<qint64> shown;
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            shown.append(m_viewer.view->pageItem->pixmap().cacheKey());
            if (onPaint)
                onPaint();
        }
        return false;
    }

private:
    const viewertest::Viewer& m_viewer;
};

class TestDocumentWidget : public QObject
{
    Q_OBJECT

private:
    ViewerService m_service;
    std::unique_ptr<QWidget> m_window;

    // A viewer of a new document in a window of its own.
    DocumentWidget* open(int pages, int firstPage = 1)
    {
        m_service.newDocument(pages);
        return openViewer(pages, firstPage);
    }

    // A viewer of the document last made.
    DocumentWidget* openViewer(int pages, int firstPage = 1)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 800);
        auto* viewer = new DocumentWidget(nullptr, m_service.documentUrl(), 0, firstPage, pages, true, false, true,
                                          m_window.get());
        viewer->setGeometry(0, 0, 1000, 800);
        m_window->show();
        return viewer;
    }

    static double screenDpi(const Viewer& viewer) { return viewer.graphicsView->logicalDpiX(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
    }

    void cleanup()
    {
        PageRasterizer::setRenderKit(nullptr);
        m_window.reset();
        QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                  QCoreApplication::applicationName())
            .clear();
    }

    void portalPageShowsTheFirstPageAsPopplerRendersIt()
    {
        testsupport::FakeDocument& document = m_service.newDocument(3);
        m_service.service().route(QStringLiteral("/portal"), FakeResponse::ok(
            "<!DOCTYPE html><html><body><object type=\"application/x-lirunda-document\" width=\"100%\" height=\"700\" data=\""
            + m_service.documentUrl().toEncoded() + "\"><param name=\"pagesCount\" value=\"3\"></object></body></html>"));
        OrderDesk desk(nullptr, nullptr);
        QWebView web;
        // The page goes first, as a web tab's does: a view that deletes its
        // own page in its destructor gets the events of the page's objects
        // being hidden (on X11, the cursor's) when it is half gone.
        QWebPage page;
        web.setPage(&page);
        page.setNetworkAccessManager(LirundaApplication::networkAccessManager());
        page.settings()->setAttribute(QWebSettings::PluginsEnabled, true);
        // Its own factory, as a web tab's page has.
        page.setPluginFactory(new WebPluginFactoryEx(&desk, &page));
        web.resize(1000, 760);
        web.show();
        web.load(m_service.service().url(QStringLiteral("/portal")));
        QTRY_COMPARE_WITH_TIMEOUT(web.findChildren<DocumentWidget*>().size(), 1, 10000);

        const Viewer viewer(web.findChild<DocumentWidget*>());
        QVERIFY(waitForPage(viewer, 1));
        const double dpi = screenDpi(viewer);
        const QImage reference = testsupport::referencePageImage(document.pdf(1), dpi, true);
        const QImage shown = viewer.view->pageItem->pixmap().toImage();
        QCOMPARE(shown.size(), reference.size());
        QVERIFY2(meanDifference(shown, reference) < 2.0, "the page differs from poppler's rendering");
        QCOMPARE(viewer.view->pageItem->scale(), 1.0);

        const QList<PageRequest> requests = m_service.displayRequests();
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.last().page, 1);
        QCOMPARE(requests.last().dpi, dpi);
        QTRY_COMPARE(m_service.statisticsPosts(), QList<int>{1});
        QCOMPARE(viewer.widget->findChild<QLineEdit*>(QStringLiteral("editPagesCount"))->text(), QStringLiteral("3"));
    }

    void movingBetweenPages_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("expected");

        QTest::newRow("next") << 5 << 2 << "actionMoveNext" << 3;
        QTest::newRow("previous") << 5 << 2 << "actionMovePrev" << 1;
        QTest::newRow("first") << 5 << 4 << "actionMoveFirst" << 1;
        QTest::newRow("last") << 5 << 2 << "actionMoveLast" << 5;
        QTest::newRow("typed page number") << 5 << 1 << "4" << 4;
        QTest::newRow("typed number beyond the end: the last page") << 5 << 1 << "99" << 5;
    }

    void movingBetweenPages()
    {
        QFETCH(int, pages);
        QFETCH(int, start);
        QFETCH(QString, move);
        QFETCH(int, expected);

        const Viewer viewer(open(pages, start));
        QVERIFY(waitForPage(viewer, start));
        QTRY_COMPARE(m_service.statisticsPosts(), QList<int>{start});

        if (move.startsWith(QLatin1String("action"))) {
            viewer.action(move.toLatin1().constData())->trigger();
        } else {
            auto* field = viewer.field<QLineEdit>("editCurrentPage");
            field->setText(move);
            QTest::keyClick(field, Qt::Key_Return);
        }
        QVERIFY(waitForPage(viewer, expected));
        QCOMPARE(viewer.field<QLineEdit>("editCurrentPage")->text(), QString::number(expected));
        // Each page shown is reported once, the first one too.
        QTRY_COMPARE(m_service.statisticsPosts(), (QList<int>{start, expected}));
        QCOMPARE(viewer.action("actionMoveFirst")->isEnabled(), expected != 1);
        QCOMPARE(viewer.action("actionMoveLast")->isEnabled(), expected != pages);
    }

    void zoomStepsAndFits_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("zoom"); // 0: the fit's own

        QTest::newRow("zoom in goes half a step") << "actionZoomIn" << 1.125;
        QTest::newRow("zoom out goes half a step") << "actionZoomOut" << 0.875;
        QTest::newRow("fit width") << "actionZoomWidth" << 0.0;
        QTest::newRow("fit page") << "actionZoomPage" << 0.0;
    }

    void zoomStepsAndFits()
    {
        QFETCH(QString, action);
        QFETCH(double, zoom);

        const Viewer viewer(open(4));
        QVERIFY(waitForPage(viewer, 1));
        QTRY_COMPARE(m_service.statisticsPosts(), QList<int>{1});
        viewer.action(action.toLatin1().constData())->trigger();

        if (zoom > 0)
            QTRY_COMPARE(viewer.scaler->current(), zoom);
        const double wanted = viewer.scaler->current() * screenDpi(viewer);
        // The image itself at the new resolution (a request still on its
        // way is re-targeted rather than sent again).
        const bool arrived = QTest::qWaitFor([&] {
            return qAbs(viewer.view->pageItem->pixmap().width() - 595.0 / 72 * wanted) <= 1.0
                && viewer.isIn(viewer.view->viewPageState);
        }, 20000);
        QVERIFY2(arrived, qPrintable(QStringLiteral("%1 wanted at zoom %2, shown %3")
                                         .arg(595.0 / 72 * wanted)
                                         .arg(viewer.scaler->current())
                                         .arg(viewer.view->pageItem->pixmap().width())));
        QCOMPARE(viewer.view->pageItem->scale(), 1.0);

        // The page takes the size the zoom asks for; a fit makes it fit.
        const QSizeF shown = viewer.shownSize();
        QVERIFY(qAbs(shown.width() - 595.0 / 72 * wanted) <= 1.0);
        const QSize viewport = viewer.graphicsView->viewport()->size();
        if (action == QLatin1String("actionZoomWidth")) {
            QVERIFY2(shown.width() <= viewport.width() && shown.width() >= viewport.width() - 8,
                     qPrintable(QStringLiteral("%1 in %2").arg(shown.width()).arg(viewport.width())));
        } else if (action == QLatin1String("actionZoomPage")) {
            QVERIFY(shown.height() <= viewer.graphicsView->height() - 8);
            QVERIFY(shown.height() >= viewer.graphicsView->height() - 12);
        }
        // A zoom change reports no display.
        QTest::qWait(200);
        QCOMPARE(m_service.statisticsPosts(), QList<int>{1});
    }

    // A fit moves with each page of another size: the page is still asked
    // for once, at the zoom it is shown at, as with no fit. At the start the
    // fit is announced again after the first displays, its value unchanged:
    // page 1 is asked for once for the page and once for its thumbnail.
    void fitAsksForEachPageOnce_data()
    {
        QTest::addColumn<int>("fitButton");
        QTest::newRow("no fit") << 0;
        QTest::newRow("fit width") << 1;
        QTest::newRow("fit page") << 2;
    }

    void fitAsksForEachPageOnce()
    {
        QFETCH(int, fitButton);
        LirundaApplication::settings()->setPushedScaleButton(fitButton);
        testsupport::FakeDocument& document = m_service.newDocument(3);
        document.setSize(2, QSizeF(612, 792));
        document.setSize(3, QSizeF(500, 700));
        document.serve();
        // Page 1 comes once the sizes are in, so its first fit is its own
        // (a fit moved by sizes that come after the page asks again, rightly).
        const QString path = m_service.documentUrl().path();
        const auto sizesIn = std::make_shared<FakeGate>();
        m_service.service().route(path + QStringLiteral("/page/1/display"),
                                  FakeResponse::ok(document.pdf(1), "application/pdf").heldBy(sizesIn));
        const auto fetched = [this, &path](int page) {
            return m_service.service().requestsTo(path + QStringLiteral("/page/%1/display").arg(page)).size();
        };

        const Viewer viewer(openViewer(3));
        QTRY_VERIFY(viewer.thumbnails->getPageSize(3).width() > 0);
        sizesIn->open();
        QVERIFY(waitForPage(viewer, 1));
        QTRY_VERIFY(viewer.thumbnails->isPageInCache(1) && viewer.thumbnails->isPageInCache(2)
                    && viewer.thumbnails->isPageInCache(3));
        QCOMPARE(fetched(1), 2);

        QList<double> zooms { viewer.scaler->current() };
        for (int page : { 2, 3 }) {
            viewer.action("actionMoveNext")->trigger();
            QVERIFY(waitForPage(viewer, page));
            zooms << viewer.scaler->current();
            // Its thumbnail, then its page.
            QCOMPARE(fetched(page), 2);
        }
        if (fitButton != 0)
            QVERIFY2(zooms.at(0) != zooms.at(1) && zooms.at(1) != zooms.at(2), "the fit did not move");
        QTRY_COMPARE(m_service.statisticsPosts(), QList<int>({ 1, 2, 3 }));
    }

    // With a fit on, the stub of a new page of another size is drawn at the
    // page's own fit: the image, when it comes, takes its very place.
    void stubOfANewPageTakesItsFit_data()
    {
        QTest::addColumn<int>("fitButton");
        QTest::newRow("fit width") << 1;
        QTest::newRow("fit page") << 2;
    }

    void stubOfANewPageTakesItsFit()
    {
        QFETCH(int, fitButton);
        LirundaApplication::settings()->setPushedScaleButton(fitButton);
        testsupport::FakeDocument& document = m_service.newDocument(2);
        document.setSize(2, QSizeF(500, 700));
        document.serve();
        // Page 2 and its thumbnail wait: the stub with "Loading..." stands.
        const auto gate = std::make_shared<FakeGate>();
        m_service.service().route(m_service.documentUrl().path() + QStringLiteral("/page/2/display"),
                                  FakeResponse::ok(document.pdf(2), "application/pdf").heldBy(gate));
        const Viewer viewer(openViewer(2));
        QTRY_VERIFY(viewer.thumbnails->getPageSize(2).width() > 0);
        QVERIFY(waitForPage(viewer, 1));
        const double firstFit = viewer.scaler->current();

        viewer.action("actionMoveNext")->trigger();
        QVERIFY(viewer.isIn(viewer.view->queryNewPageState));
        QVERIFY(viewer.scaler->current() != firstFit);
        const QSize stub = viewer.view->pageItem->pixmap().size();
        QCOMPARE(viewer.view->pageItem->scale(), 1.0);
        gate->open();
        QVERIFY(waitForPage(viewer, 2));
        QCOMPARE(viewer.view->pageItem->pixmap().size(), stub);
    }

    void typedZoom_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("zoom");

        QTest::newRow("percent") << "150%" << 1.5;
        QTest::newRow("without the sign, blanks around") << " 80 " << 0.8;
        QTest::newRow("not a number") << "abc" << 1.0;
        QTest::newRow("infinite") << "inf" << 1.0;
        QTest::newRow("not a number either") << "nan" << 1.0;
        QTest::newRow("beyond the largest zoom: the largest") << "1e9" << 32.0;
    }

    void typedZoom()
    {
        QFETCH(QString, text);
        QFETCH(double, zoom);

        const Viewer viewer(open(2));
        QVERIFY(waitForPage(viewer, 1));
        auto* field = viewer.field<QComboBox>("editZoom");
        field->setEditText(text);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(viewer.scaler->current(), zoom);
    }

    // A fit follows the window half a second after its last resize, once for
    // a burst of resizes.
    void fitFollowsResizesOnce()
    {
        const Viewer viewer(open(2));
        QVERIFY(waitForPage(viewer, 1));
        viewer.action("actionZoomWidth")->trigger();
        const auto fitShown = [&viewer] {
            const double wanted = 595.0 / 72 * viewer.scaler->current() * screenDpi(viewer);
            return viewer.isIn(viewer.view->viewPageState) && viewer.view->pageItem->scale() == 1.0
                && qAbs(viewer.view->pageItem->pixmap().width() - wanted) <= 1.0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(fitShown(), 20000);

        QSignalSpy fits(viewer.scaler, qOverload<qreal>(&Scaler::scaleChanged));
        QElapsedTimer sinceLastResize;
        for (int width : { 960, 920, 880, 840 }) {
            viewer.widget->resize(width, 800);
            sinceLastResize.start();
        }
        QCOMPARE(fits.count(), 0);
        QVERIFY(fits.wait(10000));
        // Timers may fire a little early; never well before the half second.
        QVERIFY2(sinceLastResize.elapsed() >= 450, qPrintable(QString::number(sinceLastResize.elapsed())));
        const double fit = (viewer.graphicsView->viewport()->width() - 5) / (595.0 / 72 * screenDpi(viewer));
        QVERIFY2(qAbs(viewer.scaler->current() - fit) < 0.01, qPrintable(QString::number(viewer.scaler->current())));
        QTRY_VERIFY_WITH_TIMEOUT(fitShown(), 20000);
        QCOMPARE(fits.count(), 1);
    }

    void rotationAndInversion()
    {
        const Viewer viewer(open(2));
        QVERIFY(waitForPage(viewer, 1));
        const QImage upright = viewer.view->pageItem->pixmap().toImage();

        viewer.action("actionInvert")->trigger();
        QImage inverted = viewer.view->pageItem->pixmap().toImage();
        inverted.invertPixels();
        QCOMPARE(inverted.convertToFormat(QImage::Format_RGB32), upright.convertToFormat(QImage::Format_RGB32));

        viewer.action("actionRotateRight")->trigger();
        QTRY_COMPARE(viewer.view->pageGroup->rotation(), 90.0);
        // The page stays inverted on the next page too.
        viewer.action("actionMoveNext")->trigger();
        QVERIFY(waitForPage(viewer, 2));
        const QImage next = viewer.view->pageItem->pixmap().toImage();
        QVERIFY(next.pixelColor(2, 2).lightness() < 64);
        QCOMPARE(viewer.view->pageGroup->rotation(), 90.0);
    }

    void coarseImages_data()
    {
        QTest::addColumn<double>("limit"); // a fraction of the wanted resolution
        QTest::addColumn<bool>("thumbnailCached");
        QTest::addColumn<double>("enlarged"); // 0: the thumbnail is shown

        QTest::newRow("rendered at half: shown twice as large") << 0.6 << false << 2.0;
        QTest::newRow("rendered at half, thumbnail cached: the page all the same") << 0.6 << true << 2.0;
        QTest::newRow("coarser than the thumbnail, none cached: shown enlarged") << 0.2 << false << 8.0;
        QTest::newRow("coarser than the thumbnail, one cached: the thumbnail") << 0.2 << true << 0.0;
    }

    void coarseImages()
    {
        QFETCH(double, limit);
        QFETCH(bool, thumbnailCached);
        QFETCH(double, enlarged);

        // The strip stays closed: no thumbnail but those asked for here.
        LirundaApplication::settings()->setLeftSideDocPanelIsVisible(false);
        const Viewer viewer(open(3));
        QVERIFY(waitForPage(viewer, 1));
        QVERIFY(!viewer.list->isVisible());
        if (thumbnailCached) {
            viewer.thumbnails->data(viewer.thumbnails->index(1), ThumbnailModel::ForceRequestRole);
            QTRY_VERIFY_WITH_TIMEOUT(viewer.thumbnails->isPageInCache(2), 20000);
        }
        const double wanted = screenDpi(viewer);
        renderLimitDpi = wanted * limit;
        PageRasterizer::setRenderKit(&limitedKit());
        viewer.action("actionMoveNext")->trigger();

        if (enlarged > 0) {
            QVERIFY(waitForPage(viewer, 2, enlarged));
            // At the wanted size all the same.
            QVERIFY(qAbs(viewer.shownSize().width() - 595.0 / 72 * wanted) <= enlarged + 1);
        } else {
            const QPixmap thumbnail = viewer.thumbnails->thumbnail(2, false);
            QTRY_VERIFY_WITH_TIMEOUT(viewer.isIn(viewer.view->viewPageState)
                                         && viewer.view->pageItem->pixmap().size() == thumbnail.size(), 20000);
            QTest::qWait(300);
            QCOMPARE(viewer.view->pageItem->pixmap().size(), thumbnail.size());
            QVERIFY(qAbs(viewer.shownSize().height() - 842.0 / 72 * wanted) <= 2);
        }
    }

    void failedPages_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<bool>("denied");
        QTest::addColumn<QString>("text");

        QTest::newRow("403 shows access denied") << FakeResponse::withStatus(403) << true << QString();
        QTest::newRow("404 shows the reason") << FakeResponse::withStatus(404, "No such page") << false
                                              << "Error loading page\nServer replied: No such page";
        QTest::newRow("a long reason is cut at 64 characters")
            << FakeResponse::withStatus(500, QByteArray(70, 'x')) << false
            << "Error loading page\nServer replied: " + QString(64, QLatin1Char('x')) + "...";
        QTest::newRow("reason in markup is shown as text")
            << FakeResponse::withStatus(500, "<img src=\"/dev/zero\">") << false
            << "Error loading page\nServer replied: <img src=\"/dev/zero\">";
        QTest::newRow("500 with the usual phrase") << FakeResponse::withStatus(500) << false
                                                   << "Error loading page\nServer replied: Internal Server Error";
        QTest::newRow("a reason phrase in UTF-8")
            << FakeResponse::withStatus(503, QStringLiteral("Сервис недоступен").toUtf8()) << false
            << QStringLiteral("Error loading page\nServer replied: Сервис недоступен");
        QTest::newRow("dropped connection") << FakeResponse::dropped() << false << QString();
        const QByteArray pdf = testsupport::onePagePdf();
        QTest::newRow("a body 500 bytes shorter than its length, then the connection closes")
            << FakeResponse::ok(pdf + QByteArray(500, '\n'), "application/pdf").cutAfter(pdf.size()) << false
            << "Error loading page\nServer replied: Connection closed";
        QTest::newRow("a body broken off halfway")
            << FakeResponse::ok(pdf, "application/pdf").cutAfter(pdf.size() / 2) << false
            << "Error loading page\nServer replied: Connection closed";
        QTest::newRow("not a PDF: asked again at lower resolutions, then it cannot be read")
            << FakeResponse::ok("no pdf here", "application/pdf") << false
            << "Error loading page\nThe page could not be read";
    }

    void failedPages()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(bool, denied);
        QFETCH(QString, text);

        // Never fetched before: the network cache has nothing of it.
        m_service.newDocument(3);
        m_service.service().route(m_service.documentUrl().path() + QStringLiteral("/page/2/display"), answer);
        const Viewer viewer(openViewer(3));
        QVERIFY(waitForPage(viewer, 1));
        viewer.action("actionMoveNext")->trigger();

        QState* expected = denied ? viewer.view->restrictedPageState : viewer.view->errorPageState;
        QTRY_VERIFY_WITH_TIMEOUT(viewer.isIn(expected), 20000);
        QVERIFY(!viewer.view->pageGroup->isVisible());
        if (!text.isEmpty())
            QCOMPARE(viewer.view->errorText->text(), text);
        else if (!denied)
            QVERIFY(viewer.view->errorText->text().startsWith(QLatin1String("Error loading page\nServer replied: ")));
        // Nothing was shown: nothing is reported.
        QTest::qWait(200);
        QCOMPARE(m_service.statisticsPosts(), QList<int>{1});

        // The next page loads as usual.
        viewer.action("actionMoveNext")->trigger();
        QVERIFY(waitForPage(viewer, 3));
    }

    // Over TLS, one broken page answer while every connection is busy and
    // more requests wait for one: the page fails, and nothing else does. The
    // waiting thumbnails and the page sizes still reach the service.
    void brokenPageAnswerFailsOnlyThatPage()
    {
        testsupport::FakeDocument& document = m_service.newDocument(8);
        const QString path = m_service.documentUrl().path();
        FakeService& service = m_service.service();
        auto pageGate = std::make_shared<FakeGate>();
        auto othersGate = std::make_shared<FakeGate>();
        service.route(path + QStringLiteral("/page/sizes"), FakeResponse::json(document.sizesAnswer()).heldBy(othersGate));
        const int prefix = path.size() + int(qstrlen("/page/"));
        const testsupport::FakeDocument* served = &document;
        service.route("GET", path + QStringLiteral("/page/*/display"), [served, prefix, othersGate](const FakeRequest& request) {
            const int page = request.path.mid(prefix).section(QLatin1Char('/'), 0, 0).toInt();
            return FakeResponse::ok(served->pdf(page), "application/pdf").heldBy(othersGate);
        });
        const QByteArray pdf = document.pdf(1);
        service.route(path + QStringLiteral("/page/1/display"),
                      FakeResponse::ok(pdf + QByteArray(500, '\n'), "application/pdf").cutAfter(pdf.size()).heldBy(pageGate));

        // Tall enough for the thumbnails of pages 2 to 7: with page 1 and the
        // sizes, more requests than connections.
        const Viewer viewer(openViewer(8));
        viewer.widget->window()->resize(1000, 1600);
        viewer.widget->setGeometry(0, 0, 1000, 1600);
        const auto thumbnailsAsked = [this] {
            int asked = 0;
            for (const PageRequest& request : m_service.pageRequests())
                asked += request.thumbnail() && request.page >= 2 ? 1 : 0;
            return asked;
        };
        QTRY_COMPARE_WITH_TIMEOUT(thumbnailsAsked(), 6, 20000);
        // Every connection busy with an answer held back; the rest wait.
        QTRY_VERIFY(service.requestCount() >= 6);
        pageGate->open();
        QTRY_VERIFY_WITH_TIMEOUT(viewer.isIn(viewer.view->errorPageState), 20000);
        QCOMPARE(viewer.view->errorText->text(), QStringLiteral("Error loading page\nServer replied: Connection closed"));
        othersGate->open();

        for (int page = 2; page <= 7; ++page)
            QTRY_VERIFY_WITH_TIMEOUT(viewer.thumbnails->isPageInCache(page), 20000);
        QCOMPARE(service.requestsTo(path + QStringLiteral("/page/sizes")).size(), 1);
        QCOMPARE(viewer.thumbnails->index(1).data(ThumbnailModel::PageSizeRole).toSizeF(), document.sizeOf(2));
        QCOMPARE(m_service.statisticsRequests(), QList<int>());
    }

    // A page the service never answers (it reads each request and closes
    // the connection): showing it hands Qt the page's PDF twice, and once
    // the page failed the viewer asks for nothing more (the thumbnail is not
    // asked for the same PDF again). Qt may send each fetch again by itself,
    // up to three times per connection until an answer comes.
    void unansweredPageIsFetchedTwiceAtMost()
    {
        m_service.newDocument(3);
        const QString path = m_service.documentUrl().path() + QStringLiteral("/page/2/display");
        m_service.service().route(path, FakeResponse::closedUnanswered());
        const Viewer viewer(openViewer(3));
        QVERIFY(waitForPage(viewer, 1));
        // The strip is done: page 2 failed, the others are here.
        QTRY_COMPARE_WITH_TIMEOUT(viewer.thumbnails->thumbnail(2, false).toImage(),
                                  viewer.thumbnails->failedBlank(2).toImage(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.thumbnails->isPageInCache(1) && viewer.thumbnails->isPageInCache(3), 20000);
        m_service.clearLog();

        viewer.action("actionMoveNext")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(viewer.isIn(viewer.view->errorPageState), 20000);
        // Only the page's own request: no thumbnail of it after the failure.
        QCOMPARE(m_service.pageRequests().size(), 1);
        QCOMPARE(m_service.pdfFetches(2), 2);
        const int arrivals = m_service.service().requestsTo(path).size();
        QVERIFY2(arrivals >= 2 && arrivals <= 2 * 4, qPrintable(QStringLiteral("%1 arrivals").arg(arrivals)));
    }

    // A thumbnail whose request failed shows the error picture, and is not
    // asked for again by scrolling; once its page is shown it is asked for
    // again, and the strip shows the page.
    void failedThumbnailIsAskedAgainWhenItsPageIsShown()
    {
        testsupport::FakeDocument& document = m_service.newDocument(3);
        const QByteArray pdf = document.pdf(2);
        // Page 2's answers break off until its thumbnail has failed.
        auto broken = std::make_shared<bool>(true);
        m_service.service().route("GET", m_service.documentUrl().path() + QStringLiteral("/page/2/display"),
                                  [pdf, broken](const FakeRequest&) {
                                      FakeResponse answer = FakeResponse::ok(pdf, "application/pdf");
                                      return *broken ? answer.cutAfter(pdf.size() / 2) : answer;
                                  });
        const Viewer viewer(openViewer(3));
        QVERIFY(waitForPage(viewer, 1));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.thumbnails->thumbnail(2, false).toImage(),
                                  viewer.thumbnails->failedBlank(2).toImage(), 20000);
        *broken = false;

        viewer.action("actionMoveNext")->trigger();
        QVERIFY(waitForPage(viewer, 2));
        QTRY_VERIFY_WITH_TIMEOUT(viewer.thumbnails->isPageInCache(2), 20000);
    }

    void failedPageWithThumbnailIsNotLeftAsIfLoading()
    {
        // Page 2's thumbnail arrives, then its image fails.
        m_service.newDocument(3);
        bool broken = false;
        m_service.service().route("GET", m_service.documentUrl().path() + QStringLiteral("/page/2/display"),
                                  [&broken](const FakeRequest&) {
                                      return broken ? FakeResponse::withStatus(500, "Broken")
                                                    : FakeResponse::ok(testsupport::onePagePdf(), "application/pdf");
                                  });
        const Viewer viewer(openViewer(3));
        QVERIFY(waitForPage(viewer, 1));
        viewer.thumbnails->data(viewer.thumbnails->index(1), ThumbnailModel::ForceRequestRole);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.thumbnails->isPageInCache(2), 20000);
        broken = true;
        // The image request must reach the service, not the cache.
        QAbstractNetworkCache* cache = LirundaApplication::networkAccessManager()->cache();
        if (cache)
            cache->clear();
        viewer.action("actionMoveNext")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(viewer.isIn(viewer.view->errorPageState), 20000);
        QCOMPARE(viewer.view->errorText->text(), QStringLiteral("Error loading page\nServer replied: Broken"));
    }

    // A page shown once, then the service fails: the picture shows the
    // server's reason and nothing is reported for it. The page is kept out of
    // the cache: with a copy cached, Qt by its own timing either lends the
    // failed answer the copy's "200 OK" or hands over the copy itself (the
    // reading of both is tested with the reason phrases).
    void serverErrorAfterThePageWasShown()
    {
        m_service.newDocument(3);
        const auto broken = std::make_shared<bool>(false);
        m_service.service().route("GET", m_service.documentUrl().path() + QStringLiteral("/page/2/display"),
                                  [broken](const FakeRequest&) {
                                      return *broken ? FakeResponse::withStatus(500)
                                                     : FakeResponse::ok(testsupport::onePagePdf(), "application/pdf")
                                                           .header("Cache-Control", "no-store");
                                  });
        const Viewer viewer(openViewer(3));
        QVERIFY(waitForPage(viewer, 1));
        viewer.action("actionMoveNext")->trigger();
        QVERIFY(waitForPage(viewer, 2));
        viewer.action("actionMovePrev")->trigger();
        QVERIFY(waitForPage(viewer, 1));
        QTRY_COMPARE(m_service.statisticsPosts(), (QList<int>{ 1, 2, 1 }));

        *broken = true;
        m_service.clearLog();
        viewer.action("actionMoveNext")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(viewer.isIn(viewer.view->errorPageState), 20000);
        QCOMPARE(viewer.view->errorText->text(), QStringLiteral("Error loading page\nServer replied: Internal Server Error"));
        // Arranged when the answer ended, before the picture changed.
        QCOMPARE(m_service.statisticsRequests(), QList<int>());
    }

    // Pages the sizes answer leaves out have the default size and are asked
    // for and shown like any other, also those beyond the last page it names
    // (the strip has no row for them).
    void pagesTheSizesAnswerLeavesOut_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("rows");
        QTest::newRow("only the last page named") << QByteArray("[{Page: 5, Size: {Width: 595, Height: 842}}]") << 5;
        QTest::newRow("the last pages left out")
            << QByteArray("[{Page: 1, Size: {Width: 595, Height: 842}}, {Page: 3, Size: {Width: 595, Height: 842}}]") << 3;
    }

    void pagesTheSizesAnswerLeavesOut()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, rows);
        const testsupport::FakeDocument& document = m_service.newDocument(5);
        m_service.service().route(m_service.documentUrl().path() + QStringLiteral("/page/sizes"), FakeResponse::json(answer));
        const Viewer viewer(openViewer(5));
        QTRY_COMPARE(viewer.thumbnails->rowCount(), rows);
        for (int page = 1; page <= 5; ++page) {
            if (page > 1)
                viewer.action("actionMoveNext")->trigger();
            QVERIFY2(waitForPage(viewer, page), qPrintable(QString::number(page)));
            QCOMPARE(viewer.field<QLineEdit>("editCurrentPage")->text(), QString::number(page));
            // The page itself is shown, whether its own request brought it or
            // the strip's request for it was taken over on its way.
            const auto reference = [&](int number) {
                return testsupport::referencePageImage(document.pdf(number), screenDpi(viewer), true);
            };
            const QImage shown = viewer.view->pageItem->pixmap().toImage();
            QCOMPARE(shown.size(), reference(page).size());
            const double difference = meanDifference(shown, reference(page));
            QVERIFY2(difference < 2.0 && difference < meanDifference(shown, reference(page == 1 ? 2 : page - 1)),
                     qPrintable(QString::number(page)));
            QVERIFY(qAbs(viewer.shownSize().width() - 595.0 / 72 * screenDpi(viewer)) <= 1.0);
        }
        QCOMPARE(viewer.field<QLineEdit>("editPagesCount")->text(), QStringLiteral("5"));
        QCOMPARE(viewer.thumbnails->index(1).data(ThumbnailModel::PageSizeRole).toSizeF(), ThumbnailModel::defaultSize);
    }

    // A PDF that arrives but gives no image is asked for again at half the
    // resolution until that falls below the thumbnail's; then the thumbnail
    // stands in, and without one the lowest resolution is the last try.
    void unreadablePageIsAskedAgainAtHalf_data()
    {
        QTest::addColumn<bool>("thumbnailCached");
        QTest::newRow("no thumbnail: down below the thumbnail's resolution, then the error") << false;
        QTest::newRow("thumbnail cached: it stands in once half would be below it") << true;
    }

    void unreadablePageIsAskedAgainAtHalf()
    {
        QFETCH(bool, thumbnailCached);
        LirundaApplication::settings()->setLeftSideDocPanelIsVisible(false);
        renderThumbnails = true;
        const Viewer viewer(open(3));
        QVERIFY(waitForPage(viewer, 1));
        if (thumbnailCached) {
            viewer.thumbnails->data(viewer.thumbnails->index(1), ThumbnailModel::ForceRequestRole);
            QTRY_VERIFY_WITH_TIMEOUT(viewer.thumbnails->isPageInCache(2), 20000);
        }
        renderThumbnails = thumbnailCached;
        PageRasterizer::setRenderKit(&thumbnailsOnlyKit());
        // The resolutions the viewer's own requests of the page ended at (a
        // retry may take over the thumbnail request under way).
        QList<double> asked;
        QObject watcher;
        connect(LirundaApplication::networkAccessManager(), &QNetworkAccessManager::finished, &watcher,
                [&asked, &viewer](QNetworkReply* reply) {
                    auto* page = qobject_cast<LiruPageReply*>(reply);
                    if (page && page->requester == viewer.widget && page->pageNumber == 2)
                        asked << page->dpi();
                });
        viewer.action("actionMoveNext")->trigger();

        QList<double> expected { screenDpi(viewer) };
        while (expected.last() >= ThumbnailModel::thumbnailDpi && !(thumbnailCached && expected.last() / 2 < ThumbnailModel::thumbnailDpi))
            expected << expected.last() / 2;
        if (thumbnailCached) {
            const QPixmap thumbnail = viewer.thumbnails->thumbnail(2, false);
            QTRY_VERIFY_WITH_TIMEOUT(viewer.isIn(viewer.view->viewPageState)
                                         && viewer.view->pageItem->pixmap().size() == thumbnail.size()
                                         && asked.size() == expected.size(), 20000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(viewer.isIn(viewer.view->errorPageState), 20000);
            QCOMPARE(viewer.view->errorText->text(), QStringLiteral("Error loading page\nThe page could not be read"));
        }
        QCOMPARE(asked, expected);
        // Nothing was shown: nothing is reported.
        QVERIFY(!m_service.statisticsRequests().contains(2));
    }

    // Only a page whose image came is reported. The page reply ends with no
    // image only on an error today; one that ends as the service's "200"
    // without error and still without an image is not reported either.
    void statisticsOnlyForAPageWhoseImageCame_data()
    {
        QTest::addColumn<bool>("imageCame");
        QTest::newRow("200 and the image: reported") << true;
        QTest::newRow("200 and no error, but no image: not reported") << false;
    }

    void statisticsOnlyForAPageWhoseImageCame()
    {
        QFETCH(bool, imageCame);
        const Viewer viewer(open(3));
        QVERIFY(waitForPage(viewer, 1));
        QTRY_COMPARE(m_service.statisticsRequests(), QList<int>{1});

        const QUrl document = m_service.documentUrl();
        WebApiProtocolReply* reply = imageCame
            ? WebApiConstructor::displayPageReply(document, 2, 50)
            : new ImagelessPageCall(WebApiConstructor::displayPageUrl(document, 2, 50));
        QVERIFY(reply);
        const auto release = qScopeGuard([reply] { reply->deleteLater(); });
        reply->properties.insert(QStringLiteral("statisticDelayedRequest"), true);
        reply->properties.insert(QStringLiteral("url"), document);
        reply->properties.insert(QStringLiteral("pageNumber"), 2);
        connect(reply->signalEmmiter(), &WebApiProtocolReply::finished, viewer.widget,
                &DocumentWidget::displayFinishedForStatistic);
        QSignalSpy finished(reply->signalEmmiter(), &WebApiProtocolReply::finished);
        QVERIFY(finished.wait(20000));

        auto* page = qobject_cast<LiruPageReply*>(reply->originalReply());
        QVERIFY(page);
        QCOMPARE(httpAnswer::statusCode(page), 200);
        QCOMPARE(page->error(), QNetworkReply::NoError);
        QCOMPARE(!page->pageImage().isNull(), imageCame);
        QCOMPARE(m_service.statisticsRequests(), imageCame ? QList<int>({ 1, 2 }) : QList<int>{1});
    }

    // The zoom field shows every zoom text whole, from its first digit.
    void zoomFieldShowsItsWholeText_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("text");
        QTest::newRow("a fit's value") << 0.71875 << "71.87%";
        QTest::newRow("half a step above 100 %") << 1.125 << "112.5%";
        QTest::newRow("four digits and two decimals") << 12.3456 << "1234.56%";
        QTest::newRow("just below the largest zoom") << 31.9999 << "3199.99%";
        QTest::newRow("the smallest zoom") << 0.0 << "0.01%";
    }

    void zoomFieldShowsItsWholeText()
    {
        QFETCH(double, zoom);
        QFETCH(QString, text);
        const Viewer viewer(open(2));
        QVERIFY(waitForPage(viewer, 1));
        auto* field = viewer.field<QComboBox>("editZoom");
        QLineEdit* edit = field->lineEdit();
        edit->clearFocus();
        // The text the zoom would show, without rendering the page at it.
        Scaler scaler(nullptr);
        connect(&scaler, qOverload<QString>(&Scaler::scaleChanged), field, &QComboBox::setEditText);
        scaler.setValue(zoom, false);
        QCOMPARE(edit->text(), text);

        // Shown from its first character: whether the line edit shows it from
        // the cursor at its end or from its start makes no difference.
        const auto wholeTextShown = [edit] {
            edit->end(false);
            const QImage atEnd = edit->grab().toImage();
            edit->home(false);
            return edit->grab().toImage() == atEnd
                && edit->fontMetrics().horizontalAdvance(edit->text()) < edit->contentsRect().width();
        };
        QTRY_VERIFY(wholeTextShown());
    }

    // Return in the viewer's fields acts in the viewer and goes no further:
    // the portal page around it would follow its first link, which ends the
    // viewer.
    void keysTheViewerActsOnStayInTheViewer_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::newRow("Return in the search field") << "lineEditSearch" << "Lirunda" << int(Qt::Key_Return);
        QTest::newRow("Enter in the search field") << "lineEditSearch" << "Lirunda" << int(Qt::Key_Enter);
        QTest::newRow("Return in the page field") << "editCurrentPage" << "2" << int(Qt::Key_Return);
        QTest::newRow("Return in the zoom field") << "editZoom" << "150%" << int(Qt::Key_Return);
    }

    void keysTheViewerActsOnStayInTheViewer()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, key);

        m_service.newDocument(3);
        const QString portal = QStringLiteral("/portal-with-links-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        m_service.service().route(portal, FakeResponse::ok(
            "<!DOCTYPE html><html><body><a href=\"/elsewhere\">First link</a> <a href=\"/other\">Other</a>"
            "<object type=\"application/x-lirunda-document\" width=\"100%\" height=\"600\" data=\""
            + m_service.documentUrl().toEncoded() + "\"><param name=\"pagesCount\" value=\"3\"></object></body></html>"));
        OrderDesk desk(nullptr, nullptr);
        QWebView web;
        // Goes before the view (see portalPageShowsTheFirstPageAsPopplerRendersIt).
        PortalPage page;
        web.setPage(&page);
        page.setNetworkAccessManager(LirundaApplication::networkAccessManager());
        page.settings()->setAttribute(QWebSettings::PluginsEnabled, true);
        // Its own factory, as a web tab's page has.
        page.setPluginFactory(new WebPluginFactoryEx(&desk, &page));
        web.resize(1000, 760);
        web.show();
        web.load(m_service.service().url(portal));
        QTRY_COMPARE_WITH_TIMEOUT(web.findChildren<DocumentWidget*>().size(), 1, 10000);
        const QPointer<DocumentWidget> widget = web.findChild<DocumentWidget*>();
        const Viewer viewer(widget);
        QVERIFY(waitForPage(viewer, 1));
        page.shown = true;
        QApplication::setActiveWindow(&web);

        QWidget* target = viewer.field<QWidget>(field.toLatin1().constData());
        QTRY_VERIFY(target->isEnabled());
        if (auto* box = qobject_cast<QComboBox*>(target)) {
            box->setEditText(text);
        } else {
            static_cast<QLineEdit*>(target)->setText(text);
        }
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(page.navigations, QList<QUrl>());

        // The viewer acted on it, and is still there.
        if (field == QLatin1String("lineEditSearch"))
            QTRY_COMPARE(m_service.service().requestsTo(m_service.documentUrl().path() + QStringLiteral("/search")).size(), 1);
        else if (field == QLatin1String("editCurrentPage"))
            QVERIFY(waitForPage(viewer, 2));
        else
            QTRY_COMPARE(viewer.scaler->current(), 1.5);
        QVERIFY(widget);
        QCOMPARE(page.navigations, QList<QUrl>());
        QCOMPARE(web.url().path(), portal);
    }

    void stubWhileLoading()
    {
        // Page 2 and its thumbnail stay on their way.
        m_service.newDocument(3);
        m_service.service().route(m_service.documentUrl().path() + QStringLiteral("/page/2/display"),
                                  FakeResponse::ok(QByteArray(), "application/pdf").delayed(60000));
        const Viewer viewer(openViewer(3));
        QVERIFY(waitForPage(viewer, 1));
        const QSize pageSize = viewer.view->pageItem->pixmap().size();
        QCOMPARE(viewer.view->pageItem->scale(), 1.0);
        // The scene follows its items' changes from the event loop.
        QTRY_COMPARE(viewer.view->scene->sceneRect().size(), QSizeF(pageSize));
        const QRectF pageRect = viewer.view->scene->sceneRect();
        // Page 1 may come before the page sizes do: the stub takes page 2's.
        QTRY_VERIFY(viewer.thumbnails->getPageSize(2).width() > 0);
        viewer.action("actionMoveNext")->trigger();
        // A white page of the page's size with "Loading..." in the middle:
        // to the pixel the size page 1, of the same size, came in at, so
        // the view keeps its extent.
        QVERIFY(viewer.isIn(viewer.view->queryNewPageState));
        QCOMPARE(viewer.view->pageItem->pixmap().size(), pageSize);
        QCOMPARE(viewer.view->pageItem->scale(), 1.0);
        QCoreApplication::processEvents();
        QCOMPARE(viewer.view->scene->sceneRect(), pageRect);
        const QImage stub = viewer.view->pageItem->pixmap().toImage();
        QCOMPARE(stub.pixelColor(1, 1), QColor(Qt::white));
        bool lettered = false;
        for (int x = 0; x < stub.width() && !lettered; ++x)
            lettered = stub.pixelColor(x, stub.height() / 2).lightness() < 128;
        QVERIFY(lettered);
        QVERIFY(viewer.view->progressBar->isVisible());
        // Drawn once: the page asked again shows the same stub.
        const qint64 drawn = viewer.view->pageItem->pixmap().cacheKey();
        viewer.action("actionRefreshPage")->trigger();
        QVERIFY(viewer.isIn(viewer.view->queryNewPageState));
        QCOMPARE(viewer.view->pageItem->pixmap().cacheKey(), drawn);
        m_window.reset();
    }

    // While the page's answer is on its way the stub is on screen: the page
    // change is painted at once, not when the page comes.
    void stubIsPaintedWhileThePageLoads()
    {
        m_service.newDocument(3);
        const auto gate = std::make_shared<FakeGate>();
        m_service.service().route(m_service.documentUrl().path() + QStringLiteral("/page/2/display"),
                                  FakeResponse::ok(testsupport::onePagePdf(), "application/pdf").heldBy(gate));
        const Viewer viewer(openViewer(3));
        QVERIFY(waitForPage(viewer, 1));
        ViewportPaints paints(viewer);

        viewer.action("actionMoveNext")->trigger();
        const qint64 stub = viewer.view->pageItem->pixmap().cacheKey();
        QTRY_VERIFY(paints.shown.contains(stub));
        gate->open();
        QVERIFY(waitForPage(viewer, 2));
        QTRY_COMPARE(paints.shown.last(), viewer.view->pageItem->pixmap().cacheKey());
        QTRY_COMPARE(m_service.statisticsPosts(), QList<int>({ 1, 2 }));
    }

    // Page 2's thumbnail is here, its image on its way: the thumbnail stands
    // in over the very pixels the image will take (page 1 has the same
    // size), so the view keeps its extent, at zoom 1 and at another zoom.
    void thumbnailStandsInAtThePagesExtent_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("137 %") << 1.37;
    }

    void thumbnailStandsInAtThePagesExtent()
    {
        QFETCH(double, zoom);
        m_service.newDocument(3);
        const auto held = std::make_shared<bool>(false);
        m_service.service().route("GET", m_service.documentUrl().path() + QStringLiteral("/page/2/display"),
                                  [held](const FakeRequest&) {
                                      return *held ? FakeResponse::ok(QByteArray(), "application/pdf").delayed(60000)
                                                   : FakeResponse::ok(testsupport::onePagePdf(), "application/pdf");
                                  });
        const Viewer viewer(openViewer(3));
        QVERIFY(waitForPage(viewer, 1));
        if (zoom != 1.0) {
            viewer.scaler->setValue(zoom, false);
            QVERIFY(waitForPage(viewer, 1));
        }
        viewer.thumbnails->data(viewer.thumbnails->index(1), ThumbnailModel::ForceRequestRole);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.thumbnails->isPageInCache(2), 20000);
        *held = true;
        const QSizeF pageSize = viewer.view->pageItem->pixmap().size();
        QTRY_COMPARE(viewer.view->scene->sceneRect().size(), pageSize);
        const QRectF pageRect = viewer.view->scene->sceneRect();

        viewer.action("actionMoveNext")->trigger();
        QTRY_VERIFY(viewer.isIn(viewer.view->viewPageState));
        const QPixmap thumbnail = viewer.view->pageItem->pixmap();
        QVERIFY(thumbnail.width() < pageSize.width() / 2);
        QCOMPARE(viewer.shownSize(), pageSize);
        QCoreApplication::processEvents();
        QCOMPARE(viewer.view->scene->sceneRect(), pageRect);
        m_window.reset();
    }

    // The thumbnail stands in stretched to the page's pixels (its own
    // rounding leaves its proportions a hair off); the page's image that
    // replaces it is drawn as it is, pixel for pixel, without that stretch.
    void imageReplacingAStretchedThumbnailIsDrawnAsIs()
    {
        testsupport::FakeDocument& document = m_service.newDocument(3);
        // Neither thumbnail nor page proportions are whole numbers of pixels.
        document.setSize(2, QSizeF(601, 839));
        // The thumbnail comes at once, the page's image once the gate opens.
        const auto gate = std::make_shared<FakeGate>();
        const auto thumbnailServed = std::make_shared<bool>(false);
        m_service.service().route(m_service.documentUrl().path() + QStringLiteral("/page/2/display"),
                                  [&document, gate, thumbnailServed](const FakeRequest&) {
                                      FakeResponse page = FakeResponse::ok(document.pdf(2), "application/pdf");
                                      return *thumbnailServed ? page.heldBy(gate) : page;
                                  });
        const Viewer viewer(openViewer(3));
        QVERIFY(waitForPage(viewer, 1));
        viewer.thumbnails->data(viewer.thumbnails->index(1), ThumbnailModel::ForceRequestRole);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.thumbnails->isPageInCache(2), 20000);
        *thumbnailServed = true;

        viewer.action("actionMoveNext")->trigger();
        QTRY_VERIFY(viewer.isIn(viewer.view->viewPageState));
        QGraphicsPixmapItem* item = viewer.view->pageItem;
        QVERIFY(item->scale() > 1.5);
        QVERIFY2(!item->transform().isIdentity(), "the thumbnail was not stretched: nothing to undo");

        gate->open();
        QVERIFY(waitForPage(viewer, 2));
        QVERIFY(item->transform().isIdentity());
        const QImage reference = testsupport::referencePageImage(document.pdf(2), screenDpi(viewer), true);
        QCOMPARE(item->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                 reference.convertToFormat(QImage::Format_RGB32));
        // On the viewport each of its pixels is one pixel: moved, not scaled.
        const QTransform onViewport = item->deviceTransform(viewer.graphicsView->viewportTransform());
        QVERIFY2(onViewport.type() <= QTransform::TxTranslate,
                 qPrintable(QStringLiteral("drawn scaled %1 x %2").arg(onViewport.m11()).arg(onViewport.m22())));
        m_window.reset();
    }

    // Page changes in a row as a held key makes them, the page of each
    // change arriving before the next change, just as the next change is
    // queued (ahead of the repaint the window asked for), or after the next
    // change. The view paints after every change before the change after
    // next is handled, and at the end it shows the last page asked for:
    // pages that came too late change nothing.
    void heldKeyPaintsEveryChange_data()
    {
        QTest::addColumn<QString>("arrivals"); // per change, in turns: b(efore), q(ueued), a(fter)
        QTest::newRow("each page before the next change") << "b";
        QTest::newRow("each page just as the next change is queued") << "q";
        QTest::newRow("each page after the next change") << "a";
        QTest::newRow("all three in turns") << "qab";
        QTest::newRow("all three in turns, the other way") << "baq";
    }

    void heldKeyPaintsEveryChange()
    {
        QFETCH(QString, arrivals);
        const int pages = 10;
        const int changes = pages - 1;
        testsupport::FakeDocument& document = m_service.newDocument(pages);
        // Change c goes to page c + 2; how that page arrives relative to change c + 1.
        const auto arrival = [&arrivals](int change) { return arrivals.at(change % arrivals.size()).toLatin1(); };
        // A page that arrives after the next change is held (as the page
        // and as the thumbnail) until that change has been handled.
        std::vector<std::shared_ptr<FakeGate>> gates(pages + 1);
        for (int page = 2; page <= pages; ++page) {
            gates[page] = std::make_shared<FakeGate>();
            if (page == pages || arrival(page - 2) != 'a')
                gates[page]->open();
            m_service.service().route(m_service.documentUrl().path() + QStringLiteral("/page/%1/display").arg(page),
                                      FakeResponse::ok(document.pdf(page), "application/pdf").heldBy(gates[page]));
        }
        const Viewer viewer(openViewer(pages));
        QVERIFY(waitForPage(viewer, 1));

        // 'c': a change handled, 'p': a paint of the view.
        QByteArray events;
        ViewportPaints paints(viewer);
        paints.onPaint = [&events] { events += 'p'; };
        // Goes before what its connections use, also when the test fails early.
        QObject watching;
        connect(viewer.navigator, qOverload<int>(&Navigator::changed), &watching, [&events] { events += 'c'; });
        // The page whose image, once on the view, queues the next change at once.
        int queueOn = 0;
        // The next change comes as a key's does: queued, handled in its turn.
        const auto post = [&](int change) {
            queueOn = change + 1 < changes && arrival(change) == 'q' ? change + 2 : 0;
            QMetaObject::invokeMethod(viewer.action("actionMoveNext"), "trigger", Qt::QueuedConnection);
        };
        connect(viewer.widget, &DocumentWidget::viewPage, &watching, [&] {
            const int page = viewer.navigator->current();
            if (queueOn && page == queueOn && viewer.view->pageItem->scale() == 1.0)
                post(page - 1);
        });
        const auto asked = [this](int page) {
            for (const PageRequest& request : m_service.pageRequests()) {
                if (request.page == page)
                    return true;
            }
            return false;
        };

        post(0);
        for (int change = 0; change + 1 < changes; ++change) {
            const int page = change + 2;
            // Changes queued as their pages came may be further on already.
            QTRY_VERIFY(viewer.navigator->current() >= page);
            switch (arrival(change)) {
            case 'b':
                QVERIFY(waitForPage(viewer, page));
                post(change + 1);
                break;
            case 'q':
                break; // posted as the page came
            default:
                // Asked for as the page or, taken over, as its thumbnail.
                QTRY_VERIFY(asked(page));
                post(change + 1);
                QTRY_COMPARE(viewer.navigator->current(), page + 1);
                gates[page]->open();
                break;
            }
        }
        QVERIFY(waitForPage(viewer, pages));
        QTRY_VERIFY(events.endsWith('p'));

        QCOMPARE(events.count('c'), changes);
        QList<int> changesAt;
        for (int i = 0; i < events.size(); ++i) {
            if (events.at(i) == 'c')
                changesAt << i;
        }
        for (int i = 0; i + 2 < changesAt.size(); ++i) {
            QVERIFY2(events.mid(changesAt.at(i), changesAt.at(i + 2) - changesAt.at(i)).contains('p'),
                     qPrintable(QStringLiteral("no paint after change %1 before change %2: %3")
                                    .arg(i + 1).arg(i + 3).arg(QString::fromLatin1(events))));
        }

        // The pages left on their way end as their thumbnails; the view
        // keeps the last page.
        const qint64 last = viewer.view->pageItem->pixmap().cacheKey();
        for (int change = 0; change + 1 < changes; ++change) {
            if (arrival(change) == 'a')
                QTRY_VERIFY_WITH_TIMEOUT(viewer.thumbnails->isPageInCache(change + 2), 20000);
        }
        QCoreApplication::processEvents();
        QCOMPARE(viewer.navigator->current(), pages);
        QVERIFY(waitForPage(viewer, pages, 1.0, 0));
        QCOMPARE(viewer.view->pageItem->pixmap().cacheKey(), last);
        QCOMPARE(viewer.view->pageItem->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                 testsupport::referencePageImage(document.pdf(pages), screenDpi(viewer), true)
                     .convertToFormat(QImage::Format_RGB32));
        m_window.reset();
    }

    void zoomedStubIsBounded()
    {
        m_service.newDocument(2);
        m_service.service().route(m_service.documentUrl().path() + QStringLiteral("/page/2/display"),
                                  FakeResponse::withStatus(404).delayed(60000));
        const Viewer viewer(openViewer(2));
        QVERIFY(waitForPage(viewer, 1));
        viewer.scaler->setValue(32, false);
        viewer.action("actionMoveNext")->trigger();
        QVERIFY(viewer.isIn(viewer.view->queryNewPageState));
        // Shown at the full size, drawn far smaller.
        QVERIFY(qAbs(viewer.shownSize().width() - 595.0 / 72 * 32 * screenDpi(viewer)) <= 2.0);
        QVERIFY(viewer.view->pageItem->pixmap().width() <= 2048);
        m_window.reset();
    }
};

LIRUNDA_TEST_MAIN(TestDocumentWidget)
#include "tst_documentwidget.moc"
