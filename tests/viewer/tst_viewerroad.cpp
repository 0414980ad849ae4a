// The whole road through the program: a portal page with a document object
// opens the viewer in the main window; from the viewer two pages are
// printed on a printing queue of the test's own, three pages are copied
// into a PDF file and a page goes into the shopping cart, whose message
// then opens the portal's cart page. Each result is read back.
#include "FakeCart.h"
#include "FakeDocument.h"
#include "FakeService.h"
#include "ModalAnswers.h"
#include "PrintScheduler.h"
#include "Screenshots.h"
#include "TestMain.h"

#include "operations/LongTimeOperationItem.h"
#include "operations/OperationDialogChooser.h"
#include "operations/OrderDesk.h"
#include "shell/BrowserWidget.h"
#include "shell/MainWindow.h"
#include "shell/TabWidgetEx.h"
#include "viewer/DocumentWidget.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QTabWidget>

using testsupport::ModalAnswers;

namespace {

const QString documentPath = QStringLiteral("/doc/5");

// The print dialog chooses the test's queue, the save dialog the file.
class RoadDialogs : public OperationDialogChooser
{
public:
    RoadDialogs(const QString& queue, const QString& file)
        : m_queue(queue)
        , m_file(file)
    {
        install(this);
    }
    ~RoadDialogs() override { install(nullptr); }

    bool choosePrinter(QPrinter* printer) override
    {
        printer->setPrinterName(m_queue);
        return true;
    }
    QString chooseSaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return m_file; }

private:
    QString m_queue;
    QString m_file;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestViewerRoad : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    testsupport::FakeDocument m_document{m_service, documentPath, 12};
    testsupport::FakeCart m_cart{m_service};
    PrintScheduler m_scheduler;

    void servePortal()
    {
        const QByteArray object =
            "<object type=\"application/x-lirunda-document\" width=\"100%\" height=\"600\" data=\""
            + m_service.url(documentPath).toEncoded()
            + "\"><param name=\"pagesCount\" value=\"12\"><param name=\"pageNumber\" value=\"1\">"
              "<param name=\"printAllowed\" value=\"true\"><param name=\"copyAllowed\" value=\"true\"></object>";
        m_service.route(QStringLiteral("/"),
                        FakeResponse::ok("<html><head><title>Portal</title></head><body>" + object + "</body></html>"));
        m_service.route(QStringLiteral("/other"), FakeResponse::ok("<html><body>Another page</body></html>"));
        m_service.route(QStringLiteral("/cart"),
                        FakeResponse::ok("<html><head><title>Shopping cart</title></head><body>Cart</body></html>"));
        m_document.serve();
        m_cart.serve();
        m_service.route(documentPath + QStringLiteral("/access/*"), FakeResponse::json(R"({"Allowed": true})"));
        const testsupport::FakeDocument* document = &m_document;
        for (const QString& action : {QStringLiteral("print"), QStringLiteral("copy")}) {
            m_service.route(documentPath + QStringLiteral("/page/*/") + action, [document](const FakeRequest& request) {
                return FakeResponse::ok(document->pdf(request.path.section(QLatin1Char('/'), 4, 4).toInt()),
                                        "application/pdf");
            });
        }
    }

private slots:
    void initTestCase()
    {
        if (!PrintScheduler::isInstalled())
            QSKIP("the printing scheduler or its PDF driver is not installed (scripts/setup installs them)");
        QString error;
        QVERIFY2(m_scheduler.start(&error), qPrintable(error));
        QVERIFY(m_service.start());
        testsupport::writeServiceConfiguration(m_service.baseUrl());
        servePortal();
    }

    void cleanupTestCase() { m_scheduler.stop(); }

    void portalToPrinterFileAndCart()
    {
        const QString copyFile = testsupport::sandboxPath() + QStringLiteral("/three pages.pdf");
        RoadDialogs dialogs(m_scheduler.queueName(), copyFile);
        LirundaApplication* application = LirundaApplication::instance();
        bool walked = false;

        // The main window exists only inside the program's start-up.
        QTimer::singleShot(0, [&] {
            auto finish = qScopeGuard([&] { application->quit(); });
            QPointer<MainWindow> window = LirundaApplication::mainWindow();
            QVERIFY(window);
            QTRY_COMPARE_WITH_TIMEOUT(window->findChildren<DocumentWidget*>().size(), 1, 20000);
            QPointer<DocumentWidget> viewer = window->findChild<DocumentWidget*>();
            QTRY_VERIFY(viewer->findChild<QLineEdit*>(QStringLiteral("editCurrentPage"))->isEnabled());
            auto* desk = window->findChild<OrderDesk*>();
            QVERIFY(desk);
            QList<QPointer<LongTimeOperationItem>> items;
            connect(desk, &OrderDesk::operationItemReady, this,
                    [&items](LongTimeOperationItem* item) { items << QPointer<LongTimeOperationItem>(item); });

            // Two pages on the printing queue.
            m_scheduler.removeOutput();
            ModalAnswers answers;
            answers.then(ModalAnswers::typePages(QStringLiteral("2-3")));
            viewer->findChild<QAction*>(QStringLiteral("actionPrint"))->trigger();
            QByteArray printed;
            QTRY_VERIFY2_WITH_TIMEOUT(!(printed = m_scheduler.output()).isEmpty() && m_scheduler.isIdle(),
                                      qPrintable(m_scheduler.log()), 90000);
            QCOMPARE(testsupport::pdfPageTexts(printed).size(), 2);
            QCOMPARE(m_service.requestsTo(documentPath + QStringLiteral("/access/print")).value(0).queryValue(
                         QStringLiteral("pageNumbers")),
                     QStringLiteral("2-3"));

            // Three pages into a PDF file.
            answers.then(ModalAnswers::typePages(QStringLiteral("4,6,8")));
            viewer->findChild<QAction*>(QStringLiteral("actionCopy"))->trigger();
            QTRY_COMPARE(items.size(), 2);
            QTRY_VERIFY_WITH_TIMEOUT(items.at(1) && items.at(1)->isStopped(), 60000);
            QVERIFY(!items.at(1)->isFailed());
            const QStringList texts = testsupport::pdfPageTexts(readAll(copyFile));
            QCOMPARE(texts.size(), 3);
            for (int i = 0; i < 3; ++i)
                QVERIFY2(texts.at(i).contains(QStringLiteral("Page %1").arg(4 + 2 * i)), qPrintable(texts.at(i)));

            // A page into the cart: synchronisation on, and the tab left and
            // taken up again, which makes the viewer's cart usable.
            viewer->applyGlobalSyncEvent(true);
            TabWidgetEx* tabs = window->tabWidget();
            UrlArray other;
            other.urls.append(m_service.url(QStringLiteral("/other")));
            window->handleLinkClickedInNewTab(other);
            QTRY_COMPARE(tabs->count(), 2);
            tabs->setCurrentIndex(0);
            auto* add = viewer->findChild<QAction*>(QStringLiteral("actionAddToCartCurrentPage"));
            QTRY_VERIFY(add->isEnabled());
            add->trigger();
            QTRY_COMPARE(m_cart.pages(), QList<int>{1});
            auto* text = viewer->findChild<QLabel*>(QStringLiteral("cartTextLabel"));
            QTRY_VERIFY(text->text().contains(QStringLiteral("liru-cart://local/show/shoppingCart")));
            QVERIFY(text->isVisible());
            QVERIFY(testsupport::keepScreenshot(viewer, QStringLiteral("viewer-cart-added")));

            // Its link opens the portal's cart page in the main window.
            emit text->linkActivated(QStringLiteral("liru-cart://local/show/shoppingCart"));
            QTRY_COMPARE(tabs->count(), 3);
            auto* cartTab = qobject_cast<BrowserWidget*>(tabs->currentWidget());
            QVERIFY(cartTab);
            QTRY_COMPARE(cartTab->url().path(), QStringLiteral("/cart"));
            walked = true;
        });
        QCOMPARE(application->exec(), 0);
        QVERIFY(walked);
    }
};

LIRUNDA_TEST_MAIN(TestViewerRoad)
#include "tst_viewerroad.moc"
