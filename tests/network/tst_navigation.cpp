// The navigation policy of a tab's page and its network manager of its own:
// mail and ftp links go to the desktop, the internal proxy link to the proxy
// settings, a form is sent again only after the user agreed, new windows
// become new tabs; every request passes the application's manager, and the
// cookies are the application's.
#include "FakeService.h"
#include "TestMain.h"
#include "network_support.h"

#include "network/NetworkAccessManagerEx.h"
#include "network/NetworkAccessManagerProxy.h"
#include "network/NetworkCookieJarEx.h"
#include "network/WebPageEx.h"
#include "shell/BrowserWidget.h"
#include "shell/MainWindow.h"
#include "shell/TabWidgetEx.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QTabWidget>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include <memory>

using networktest::clickElement;
using networktest::loadAndWait;

namespace {

struct Tab
{
    QWebView view;
    WebPageEx* page;

    Tab()
        : page(new WebPageEx(&view))
    {
        view.setPage(page);
        view.resize(800, 600);
        view.show();
    }
};

QByteArray pageWithBody(const QByteArray& title, const QByteArray& body)
{
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

} // namespace

class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

class TestNavigation : public QObject
{
    Q_OBJECT

private:
    FakeService m_http;

    QUrl startUrl() const { return m_http.url(QStringLiteral("/start")); }

    // The tab posts a form and shows the answer; with `leave` it has gone on
    // to the start page since.
    bool postForm(Tab& tab, bool leave)
    {
        m_http.route(QStringLiteral("/form"),
                     FakeResponse::ok(pageWithBody("Form", "<form method='post' action='/submit'>"
                                                           "<input type='hidden' name='a' value='1'>"
                                                           "<input id='send' type='submit' value='Send'></form>")));
        m_http.route("POST", QStringLiteral("/submit"), [](const FakeRequest&) {
            return FakeResponse::ok(pageWithBody("Posted", "thank you")).header("Cache-Control", "no-store");
        });
        m_http.clearRequests();
        if (!loadAndWait(tab.view, m_http.url(QStringLiteral("/form"))) || !clickElement(tab.view, QStringLiteral("#send")))
            return false;
        if (!QTest::qWaitFor([&tab] { return tab.view.title() == QLatin1String("Posted"); }, 10000))
            return false;
        return !leave || loadAndWait(tab.view, startUrl());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_http.start());
        networktest::manager();
        m_http.route(QStringLiteral("/start"), FakeResponse::ok(pageWithBody("Start", "start page")));
    }

    void mailAndFtpLinksGoToTheDesktop_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QUrl>("link");
        QTest::newRow("mail link") << "mailto" << QUrl(QStringLiteral("mailto:someone@example.org?subject=Hi"));
        QTest::newRow("ftp link") << "ftp" << QUrl(QStringLiteral("ftp://files.example.org/pub/a.txt"));
    }

    void mailAndFtpLinksGoToTheDesktop()
    {
        QFETCH(QString, scheme);
        QFETCH(QUrl, link);
        UrlCatcher desktop;
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");

        m_http.route(QStringLiteral("/links"),
                     FakeResponse::ok(pageWithBody("Links", "<a id='l' href='" + link.toEncoded() + "'>link</a>")));
        Tab tab;
        QVERIFY(loadAndWait(tab.view, m_http.url(QStringLiteral("/links"))));
        QVERIFY(clickElement(tab.view, QStringLiteral("#l")));
        QTRY_COMPARE(desktop.urls, QList<QUrl> { link });
        QTest::qWait(100);
        QCOMPARE(tab.view.url(), m_http.url(QStringLiteral("/links")));
        QCOMPARE(tab.view.title(), QStringLiteral("Links"));
        QDesktopServices::unsetUrlHandler(scheme);
    }

    void proxyLinkOpensTheProxySettings_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::newRow("the link on the not-found page") << "not found";
        QTest::newRow("the internal proxy path under another host") << "other host";
    }

    void proxyLinkOpensTheProxySettings()
    {
        QFETCH(QString, origin);
        Tab tab;
        QUrl url;
        if (origin == QLatin1String("not found")) {
            url = networktest::refusedUrl();
        } else {
            m_http.route(QStringLiteral("/proxy-link"),
                         FakeResponse::ok(pageWithBody("Links", "<a href='lirunda://elsewhere/proxy'>proxy</a>")));
            url = m_http.url(QStringLiteral("/proxy-link"));
        }
        QVERIFY(loadAndWait(tab.view, url));
        const QString title = tab.view.title();

        QSignalSpy opened(tab.page, &WebPageEx::openProxySettingsDialog);
        QVERIFY(clickElement(tab.view, QStringLiteral("a[href$='/proxy']")));
        QTRY_COMPARE(opened.count(), 1);
        QTest::qWait(100);
        QCOMPARE(tab.view.url(), url);
        QCOMPARE(tab.view.title(), title);
    }

    void formIsSentAgainOnlyWhenTheUserAgrees_data()
    {
        QTest::addColumn<bool>("back");
        QTest::addColumn<int>("answer");
        QTest::newRow("reload, No leaves the tab as it was") << false << int(QMessageBox::No);
        QTest::newRow("reload, Yes sends the form again") << false << int(QMessageBox::Yes);
        QTest::newRow("back to the answer, No leaves the tab as it was") << true << int(QMessageBox::No);
        QTest::newRow("back to the answer, Yes sends the form again") << true << int(QMessageBox::Yes);
    }

    void formIsSentAgainOnlyWhenTheUserAgrees()
    {
        QFETCH(bool, back);
        QFETCH(int, answer);
        Tab tab;
        QVERIFY(postForm(tab, back));
        const QUrl shown = tab.view.url();
        QCOMPARE(m_http.requestsTo(QStringLiteral("/submit")).count(), 1);

        networktest::MessageBoxAnswer user(answer);
        if (back)
            tab.view.back();
        else
            tab.view.reload();
        QTRY_COMPARE(user.titles, QStringList { QStringLiteral("Resending POST request") });
        QCOMPARE(user.texts.first(),
                 QStringLiteral("In order to display the site, the request along with all the data must be sent once "
                                "again, which may lead to some unexpected behaviour of the site e.g. the same action "
                                "might be performed once again. Do you want to continue anyway?"));
        if (answer == QMessageBox::Yes) {
            QTRY_COMPARE(m_http.requestsTo(QStringLiteral("/submit")).count(), 2);
            QCOMPARE(m_http.requestsTo(QStringLiteral("/submit")).last().body, QByteArray("a=1"));
            QTRY_COMPARE(tab.view.url(), m_http.url(QStringLiteral("/submit")));
            QTRY_COMPARE(tab.view.title(), QStringLiteral("Posted"));
        } else {
            QTest::qWait(200);
            QCOMPARE(m_http.requestsTo(QStringLiteral("/submit")).count(), 1);
            QCOMPARE(tab.view.url(), shown);
        }
        QCOMPARE(user.titles.count(), 1);

        // Going back to the form itself asks nothing.
        if (!back) {
            tab.view.back();
            QTRY_COMPARE(tab.view.title(), QStringLiteral("Form"));
            QCOMPARE(user.titles.count(), 1);
        }
    }

    void closingTheTabWhileTheQuestionIsOpen_data()
    {
        QTest::addColumn<bool>("back");
        QTest::newRow("reload of a posted form") << false;
        QTest::newRow("back to a posted form's answer") << true;
    }

    void closingTheTabWhileTheQuestionIsOpen()
    {
        // The question's own event loop runs on while the tab is closed (a
        // page script, a session reload): the page goes, nothing is sent.
        QFETCH(bool, back);
        auto tab = std::make_unique<Tab>();
        QVERIFY(postForm(*tab, back));

        bool asked = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = true;
                tab.reset();
            }
        });
        closer.start(20);
        if (back)
            tab->view.back();
        else
            tab->view.reload();
        QTRY_VERIFY(asked);
        closer.stop();
        QVERIFY(!QApplication::activeModalWidget());
        QTest::qWait(200);
        QCOMPARE(m_http.requestsTo(QStringLiteral("/submit")).count(), 1);

        // Other tabs go on working.
        Tab other;
        QVERIFY(loadAndWait(other.view, startUrl()));
        QCOMPARE(other.view.title(), QStringLiteral("Start"));
    }

    void newWindowBecomesANewTab_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("target");
        QTest::newRow("link with target _blank") << QByteArray("<a id='go' target='_blank' href='/other?x=1'>open</a>")
                                                 << "/other?x=1";
        QTest::newRow("form with target _blank")
            << QByteArray("<form target='_blank' action='/found'><input type='hidden' name='q' value='a b'>"
                          "<input id='go' type='submit' value='Find'></form>")
            << "/found?q=a+b";
    }

    void newWindowBecomesANewTab()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, target);
        m_http.route(QStringLiteral("/opener"), FakeResponse::ok(pageWithBody("Opener", body)));
        m_http.clearRequests();

        Tab tab;
        QVERIFY(loadAndWait(tab.view, m_http.url(QStringLiteral("/opener"))));
        QSignalSpy newTab(tab.page, &WebPageEx::openUrlInNewTab);
        QVERIFY(clickElement(tab.view, QStringLiteral("#go")));
        QTRY_COMPARE(newTab.count(), 1);
        QCOMPARE(newTab.first().first().toUrl(), m_http.url(target));
        QTest::qWait(100);
        QCOMPARE(tab.view.url(), m_http.url(QStringLiteral("/opener")));
        QCOMPARE(tab.view.title(), QStringLiteral("Opener"));
        QCOMPARE(m_http.requestCount(), 1);
    }

    void subFramesAndSubResourcesAreNotHooked()
    {
        // The page's own address again, as an image, and a frame that
        // cannot load: neither failure may replace the page.
        int served = 0;
        m_http.route(QStringLiteral("/framed"), [&served](const FakeRequest&) {
            if (served++ == 0) {
                return FakeResponse::ok(pageWithBody("Framed", "<img src='/framed'><iframe src='"
                                                                   + networktest::refusedUrl().toEncoded() + "'></iframe>"))
                    .header("Cache-Control", "no-store");
            }
            return FakeResponse::withStatus(404, "Nowhere", "not an image");
        });
        const QUrl url = m_http.url(QStringLiteral("/framed"));

        Tab tab;
        QVERIFY(loadAndWait(tab.view, url));
        QTRY_COMPARE(served, 2);
        QTRY_COMPARE(tab.page->mainFrame()->childFrames().count(), 1);
        QTest::qWait(300);
        QCOMPARE(tab.view.title(), QStringLiteral("Framed"));
        QCOMPARE(tab.page->navigationUrl(), url);
    }

    void closingATabWhileItLoads_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("pending");
        QTest::newRow("the page itself still loading") << "/slow-page" << "/slow-page";
        QTest::newRow("an image of the page still loading") << "/busy" << "/slow.png";
    }

    void closingATabWhileItLoads()
    {
        QFETCH(QString, path);
        QFETCH(QString, pending);
        m_http.route(QStringLiteral("/slow-page"), FakeResponse::ok(pageWithBody("Slow", "")).delayed(3000));
        m_http.route(QStringLiteral("/busy"), FakeResponse::ok(pageWithBody("Busy", "<img src='/slow.png'>")));
        m_http.route(QStringLiteral("/slow.png"), FakeResponse::ok("x", "image/png").delayed(3000));
        m_http.clearRequests();

        auto tab = std::make_unique<Tab>();
        tab->view.load(m_http.url(path));
        QTRY_COMPARE(m_http.requestsTo(pending).count(), 1);
        tab.reset();
        QTest::qWait(200);
    }

    void requestsPassTheApplicationsManager()
    {
        Tab tab;
        const int before = NetworkAccessManagerEx::requestCounter();
        QVERIFY(loadAndWait(tab.view, startUrl()));
        QVERIFY(NetworkAccessManagerEx::requestCounter() > before);
        QVERIFY(m_http.lastRequest().header("User-Agent").contains("Lirunda"));

        // On its own the page's manager still answers, as a plain manager.
        NetworkAccessManagerProxy alone;
        const int counted = NetworkAccessManagerEx::requestCounter();
        std::unique_ptr<QNetworkReply> reply(alone.get(QNetworkRequest(startUrl())));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        QVERIFY(reply->readAll().contains("start page"));
        QCOMPARE(NetworkAccessManagerEx::requestCounter(), counted);
    }

    void cookiesAreTheApplicationsAndOutliveATab()
    {
        m_http.route(QStringLiteral("/bake"),
                     FakeResponse::ok(pageWithBody("Bake", "<script>document.cookie = 'fromScript=1; path=/';</script>"))
                         .setCookie("fromServer=2; Path=/"));
        m_http.route(QStringLiteral("/taste"), FakeResponse::ok(pageWithBody("Taste", "")));

        auto first = std::make_unique<Tab>();
        QVERIFY(loadAndWait(first->view, m_http.url(QStringLiteral("/bake"))));
        first.reset();

        QNetworkCookieJar* jar = LirundaApplication::networkAccessManager()->cookieJar();
        QCOMPARE(jar->cookiesForUrl(m_http.url(QStringLiteral("/"))).count(), 2);

        Tab second;
        QVERIFY(loadAndWait(second.view, m_http.url(QStringLiteral("/taste"))));
        const QByteArray sent = m_http.lastRequest().header("Cookie");
        QVERIFY2(sent.contains("fromScript=1") && sent.contains("fromServer=2"), sent.constData());
        const QString seen = second.page->mainFrame()->evaluateJavaScript(QStringLiteral("document.cookie")).toString();
        QVERIFY2(seen.contains(QLatin1String("fromScript=1")) && seen.contains(QLatin1String("fromServer=2")),
                 qPrintable(seen));
    }

    void mainWindowOpensNewWindowsAndProxySettingsAsTabs()
    {
        m_http.route(QStringLiteral("/menu"),
                     FakeResponse::ok(pageWithBody("Menu", "<a id='tab' target='_blank' href='/start'>tab</a> "
                                                           "<a id='proxy' href='lirunda://localhost/proxy'>proxy</a>")));
        auto* window = new MainWindow(LirundaApplication::networkAccessManager(), UrlArray());
        QPointer<MainWindow> guard(window);
        window->show();
        QTabWidget* tabs = window->tabWidget();
        QTRY_COMPARE(tabs->count(), 1); // the home page
        auto viewOfTab = [tabs](int index) { return qobject_cast<BrowserWidget*>(tabs->widget(index))->webView(); };

        window->openWebTab(m_http.url(QStringLiteral("/menu")));
        QWebView* view = viewOfTab(1);
        QTRY_COMPARE(view->title(), QStringLiteral("Menu"));
        QVERIFY(clickElement(*view, QStringLiteral("#tab")));
        QTRY_COMPARE(tabs->count(), 3);
        QTRY_COMPARE(viewOfTab(2)->url(), startUrl());

        tabs->setCurrentIndex(1);
        QVERIFY(clickElement(*view, QStringLiteral("#proxy")));
        QTRY_COMPARE(tabs->count(), 4);
        QTRY_COMPARE(viewOfTab(3)->url(), QUrl(QStringLiteral("lirunda://localhost/settings")));
        QTRY_COMPARE(viewOfTab(3)->title(), QStringLiteral("Settings"));
        window->close();
        QTRY_VERIFY(guard.isNull());
    }
};

LIRUNDA_TEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
