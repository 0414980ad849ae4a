// The document viewer against the fake service over https, with real page
// replies: the viewer in a portal page, the page image at the size and
// resolution the zoom and the screen need, moving between pages, zoom steps
// and fit modes, rotation and inversion, the pictures of failed pages and the
// display statistics.
#include "PdfFixtures.h"
#include "TestMain.h"
#include "viewer_support.h"

#include "network/HttpsNetworkRequestManager.h"
#include "core/LirundaSettings.h"
#include "operations/OrderDesk.h"
#include "platform/PdfRenderKit.h"
#include "service/PageRasterizer.h"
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

#include <atomic>
#include <cmath>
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

} // namespace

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
        WebPluginFactoryEx factory(&desk, nullptr);
        QWebView web;
        web.page()->setNetworkAccessManager(LirundaApplication::networkAccessManager());
        web.page()->settings()->setAttribute(QWebSettings::PluginsEnabled, true);
        web.page()->setPluginFactory(&factory);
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
        QTest::newRow("dropped connection") << FakeResponse::dropped() << false << QString();
        QTest::newRow("not a PDF") << FakeResponse::ok("no pdf here", "application/pdf") << false << QString();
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

    void stubWhileLoading()
    {
        // Page 2 and its thumbnail stay on their way.
        m_service.newDocument(3);
        m_service.service().route(m_service.documentUrl().path() + QStringLiteral("/page/2/display"),
                                  FakeResponse::ok(QByteArray(), "application/pdf").delayed(60000));
        const Viewer viewer(openViewer(3));
        QVERIFY(waitForPage(viewer, 1));
        viewer.action("actionMoveNext")->trigger();
        // A white page of the page's size with "Loading..." in the middle.
        QVERIFY(viewer.isIn(viewer.view->queryNewPageState));
        const double dpi = screenDpi(viewer);
        QVERIFY(qAbs(viewer.shownSize().width() - 595.0 / 72 * dpi) <= 1.0);
        const QImage stub = viewer.view->pageItem->pixmap().toImage();
        QCOMPARE(stub.pixelColor(1, 1), QColor(Qt::white));
        QVERIFY(viewer.view->progressBar->isVisible());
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
