// The main window's navigation with the fake service as the portal: which
// link opens where, addresses from pages that are refused, URLs of a later
// program start, the service's and the internal pages selected or opened,
// the new tab's caption, the problem report and the help document.
#include "FakeService.h"
#include "TestMain.h"
#include "shell_support.h"

#include "core/ServiceConfiguration.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/WebPageEx.h"
#include "shell/BrowserWidget.h"
#include "shell/MainWindow.h"
#include "shell/TabWidgetEx.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebFrame>
#include <QWebView>

class TestMainWindowNavigation : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's handler of the schemes a test names.
    void openedByDesktop(const QUrl& url) { m_openedByDesktop.append(url); }

private:
    FakeService m_service;
    QList<QUrl> m_openedByDesktop;

    QUrl page(const QString& path) const { return m_service.url(path); }

private slots:
    void initTestCase()
    {
        LirundaApplication::instance()->createNetworkAccessManager();
        QVERIFY(m_service.start());
        serveTitledPages(m_service);
        testsupport::writeServiceConfiguration(m_service.baseUrl(), { { QStringLiteral("HelpUrl"), page(QStringLiteral("/help/")) } });
        for (const char* scheme : { "http", "https", "file" })
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "openedByDesktop");
    }

    void cleanupTestCase()
    {
        for (const char* scheme : { "http", "https", "file" })
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void init()
    {
        m_openedByDesktop.clear();
        m_service.clearRequests();
    }

    void linksOpenInTheirTabOrANewOne()
    {
        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);
        BrowserWidget* tab = window.current();

        emit tab->linkClicked(page(QStringLiteral("/same")));
        QCOMPARE(window.tabs()->count(), 1);
        QTRY_COMPARE(tab->url(), page(QStringLiteral("/same")));

        emit tab->linkClickedInNewTab(page(QStringLiteral("/new")));
        QCOMPARE(window.tabs()->count(), 2);
        QVERIFY(window.current() != tab);
        QTRY_COMPARE(window.current()->url(), page(QStringLiteral("/new")));

        // A link that asks for a new window.
        m_service.route(QStringLiteral("/opener"),
                        FakeResponse::ok("<html><body><a id='a' href='/popup' target='_blank' "
                                         "style='font-size:40px'>open</a></body></html>"));
        QSignalSpy loaded(window.current()->webView(), &QWebView::loadFinished);
        window.current()->setUrl(page(QStringLiteral("/opener")));
        QVERIFY(loaded.wait(10000));
        QVERIFY(clickElement(window.current()->webView(), QStringLiteral("#a")));
        QTRY_COMPARE(window.tabs()->count(), 3);
        QTRY_COMPARE(window.current()->url(), page(QStringLiteral("/popup")));
    }

    void addressesFromPagesThatAreRefused_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::newRow("script") << QUrl(QStringLiteral("javascript:alert(1)"));
        QTest::newRow("local file") << QUrl(QStringLiteral("file:///etc/passwd"));
        QTest::newRow("internal page") << QUrl(QStringLiteral("lirunda://localhost/settings"));
        QTest::newRow("data") << QUrl(QStringLiteral("data:text/html,<b>x</b>"));
        QTest::newRow("invalid") << QUrl(QStringLiteral("http://[bad"));
    }

    void addressesFromPagesThatAreRefused()
    {
        QFETCH(QUrl, address);
        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);
        BrowserWidget* tab = window.current();
        QTRY_COMPARE(tab->url(), ServiceConfiguration::instance().homePageUrl());

        emit tab->linkClicked(address);
        emit tab->linkClickedInNewTab(address);
        QCOMPARE(window.tabs()->count(), 1);
        QCOMPARE(tab->page()->mainFrame()->requestedUrl(), ServiceConfiguration::instance().homePageUrl());
    }

    void urlsOfALaterStart()
    {
        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);
        UrlArray handedOver;
        handedOver.urls = { QUrl(QStringLiteral("ftp://127.0.0.1/file")), QUrl(QStringLiteral("http://[bad")),
                            page(QStringLiteral("/handed/over")) };
        window->handleLinkClickedInNewTab(handedOver);
        QCOMPARE(window.tabs()->count(), 2);
        QCOMPARE(window.current()->shownOrRequestedUrl(), page(QStringLiteral("/handed/over")));

        handedOver.urls = { QUrl(QStringLiteral("ftp://127.0.0.1/file")) };
        window->handleLinkClickedInNewTab(handedOver);
        QCOMPARE(window.tabs()->count(), 2);
    }

    void pagesSelectedOrOpened_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QUrl>("address");
        QTest::newRow("settings") << QByteArray("showSettingsDialog") << QUrl(QStringLiteral("lirunda://localhost/settings"));
        QTest::newRow("licence") << QByteArray("showLicenseAgreement") << QUrl(QStringLiteral("lirunda://localhost/license"));
        QTest::newRow("about") << QByteArray("showAboutDialog") << QUrl(QStringLiteral("lirunda://localhost/about"));
        QTest::newRow("shopping cart") << QByteArray("openShoppingCart") << QUrl();
        QTest::newRow("favourites") << QByteArray("openFavorites") << QUrl();
        QTest::newRow("help site") << QByteArray("showUserManualDialog") << QUrl();
    }

    void pagesSelectedOrOpened()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QUrl, address);
        if (address.isEmpty()) {
            const QString tag = QString::fromLatin1(QTest::currentDataTag());
            address = tag == QLatin1String("shopping cart") ? page(QStringLiteral("/cart"))
                : tag == QLatin1String("favourites")        ? page(QStringLiteral("/favorites"))
                                                            : page(QStringLiteral("/help/"));
        }
        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);

        QVERIFY(QMetaObject::invokeMethod(window.window, slot.constData()));
        QCOMPARE(window.tabs()->count(), 2);
        BrowserWidget* shown = window.current();
        QCOMPARE(shown->shownOrRequestedUrl(), address);
        QTRY_COMPARE(shown->url(), address);

        // From another tab: the page's tab is chosen again, not reloaded.
        window.tabs()->setCurrentIndex(0);
        const int requests = m_service.requestsTo(address.path()).size();
        QVERIFY(QMetaObject::invokeMethod(window.window, slot.constData()));
        QCOMPARE(window.tabs()->count(), 2);
        QCOMPARE(window.current(), shown);
        QCOMPARE(m_service.requestsTo(address.path()).size(), requests);
    }

    void newTabsAlwaysForTheHomePage()
    {
        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);
        QTRY_COMPARE(window.current()->url(), ServiceConfiguration::instance().homePageUrl());
        window->findChild<QAction*>(QStringLiteral("actionHomePage"))->trigger();
        QCOMPARE(window.tabs()->count(), 2);
        QCOMPARE(window.current()->shownOrRequestedUrl(), ServiceConfiguration::instance().homePageUrl());
    }

    void newTabCaptionUntilTheTitleComes()
    {
        m_service.route(QStringLiteral("/slow/"), FakeResponse::ok("<html><head><title>Slow</title></head></html>").delayed(500));
        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);
        window->openWebTab(page(QStringLiteral("/slow/")));
        QCOMPARE(window.tabs()->tabText(1), page(QStringLiteral("/slow")).toString());
        QCOMPARE(window->windowTitle(), page(QStringLiteral("/slow")).toString() + QStringLiteral(" - Lirunda"));
        QTRY_COMPARE(window.tabs()->tabText(1), QStringLiteral("Slow"));
    }

    void reportingAProblem()
    {
        MainWindowUnderTest window;
        // Before any tab: the support page alone.
        QVERIFY(QMetaObject::invokeMethod(window.window, "reportProblem"));
        QCOMPARE(m_openedByDesktop, QList<QUrl>{ page(QStringLiteral("/support")) });

        QTRY_COMPARE(window.tabs()->count(), 1);
        const QUrl shown = QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(m_service.port()) + "/a%20b?x=1&y=2");
        window.current()->setUrl(shown);
        QTRY_COMPARE(window.current()->url(), shown);
        m_openedByDesktop.clear();
        window->findChild<QAction*>(QStringLiteral("actionReportProblem"))->trigger();
        QCOMPARE(m_openedByDesktop.size(), 1);
        const QUrl report = m_openedByDesktop.first();
        QCOMPARE(report.path(), QStringLiteral("/support"));
        QCOMPARE(QUrl::fromEncoded(QUrlQuery(report).queryItemValue(QStringLiteral("openedUrl"), QUrl::FullyDecoded).toUtf8()),
                 shown);
        // The program's own tabs stay as they were.
        QCOMPARE(window.tabs()->count(), 1);
    }

    // The support page reads the address exactly as the tab has it, also
    // where it holds encoded '+', '&', '%' or '#' or a plain '+'.
    void reportedAddressArrivesExactly_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("encoded plus signs") << QByteArray("/search?q=C%2B%2B");
        QTest::newRow("encoded ampersand") << QByteArray("/p?x=a%26b&y=2");
        QTest::newRow("encoded percent sign") << QByteArray("/p?x=100%25");
        QTest::newRow("encoded hash and a fragment") << QByteArray("/p?x=%23a#part");
        QTest::newRow("plain plus sign") << QByteArray("/p?q=a+b");
    }

    void reportedAddressArrivesExactly()
    {
        QFETCH(QByteArray, path);
        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);
        const QUrl shown = QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(m_service.port()) + path);
        window.current()->setUrl(shown);
        QTRY_COMPARE(window.current()->url(), shown);
        m_openedByDesktop.clear();
        window->findChild<QAction*>(QStringLiteral("actionReportProblem"))->trigger();
        QCOMPARE(m_openedByDesktop.size(), 1);

        // Read as the support page's server reads its query: the address
        // handed to the browser, split at '&', each value form-decoded.
        QByteArray received;
        const QByteArray query = m_openedByDesktop.first().query(QUrl::FullyEncoded).toLatin1();
        for (const QByteArray& item : query.split('&')) {
            if (item.startsWith("openedUrl="))
                received = QByteArray::fromPercentEncoding(QByteArray(item.mid(10)).replace('+', ' '));
        }
        QCOMPARE(received, window.current()->url().toEncoded());
    }

    void helpDocument()
    {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/Lirunda.pdf");
        QFile::remove(path);
        auto removeDocument = qScopeGuard([path] { QFile::remove(path); });
        MainWindowUnderTest window;
        window->openHelpContents();
        QVERIFY(m_openedByDesktop.isEmpty());

        QFile document(path);
        QVERIFY(document.open(QIODevice::WriteOnly));
        document.close();
        // F1 reaches nothing: its entry is in no menu.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.window));
        QTest::keyClick(window.window, Qt::Key_F1);
        QVERIFY(m_openedByDesktop.isEmpty());
        window->openHelpContents();
        QCOMPARE(m_openedByDesktop, QList<QUrl>{ QUrl::fromLocalFile(path) });
    }
};

LIRUNDA_TEST_MAIN(TestMainWindowNavigation)
#include "tst_mainwindownavigation.moc"
