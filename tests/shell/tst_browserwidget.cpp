// The web tab against the fake service: the script objects in the service's
// frames only and what they offer, status texts, address and caption, load
// announcements, unsupported replies, the reload key, printing, and the
// context and history menus, including a tab that goes while its menu or
// dialog is open.
#include "FakeService.h"
#include "TestMain.h"
#include "shell_support.h"

#include "network/HardwareHash.h"
#include "network/WebPageEx.h"
#include "operations/OrderDesk.h"
#include "shell/BrowserWidget.h"
#include "shell/BrowserWidgetGlobal.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkReply>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWebFrame>
#include <QWebHistory>
#include <QWebView>

#include <poppler-qt5.h>

#include <memory>

namespace {

QByteArray page(const QByteArray& title, const QByteArray& body)
{
    return "<html><head>" + (title.isNull() ? QByteArray() : "<title>" + title + "</title>")
        + "</head><body>" + body + "</body></html>";
}

// Notes, while the document's own scripts run, which script objects the
// frame has, in the order the window lists them.
const QByteArray seenAtLoad =
    "<script>window.seenAtLoad = Object.keys(window).filter(function (k) {"
    " return k == 'LirundaOrderDesk' || k == 'liruComputerHardware'; }).join(',') || 'none';</script>";

QString objectsNow(QWebFrame* frame)
{
    return frame->evaluateJavaScript(QStringLiteral("typeof LirundaOrderDesk + ',' + typeof liruComputerHardware"))
        .toString();
}

QString objectsAtLoad(QWebFrame* frame)
{
    return frame->evaluateJavaScript(QStringLiteral("window.seenAtLoad")).toString();
}

QWebFrame* frameWithPath(QWebFrame* root, const QString& path)
{
    if (root->requestedUrl().path() == path)
        return root;
    const QList<QWebFrame*> children = root->childFrames();
    for (QWebFrame* child : children) {
        if (QWebFrame* found = frameWithPath(child, path))
            return found;
    }
    return nullptr;
}

// A web tab as the main window sets it up, with its tool bar.
struct Tab
{
    std::unique_ptr<OrderDesk> desk = std::make_unique<OrderDesk>(nullptr, nullptr);
    QToolBar toolBar;
    BrowserWidget* widget = new BrowserWidget;
    QPointer<BrowserWidget> guard = widget;

    explicit Tab(bool withDesk = true)
    {
        if (withDesk)
            widget->setOrderDesk(desk.get());
        widget->setHardwareHash(LirundaApplication::hardwareHasher());
        widget->populateToolBar(&toolBar);
        widget->resize(800, 600);
        widget->show();
    }
    ~Tab() { delete guard.data(); }

    BrowserWidget* operator->() const { return widget; }
    QWebView* view() const { return widget->webView(); }
    QWebFrame* mainFrame() const { return widget->page()->mainFrame(); }
    QString statusText() const { return widget->getStatusBar()->findChild<QLabel*>(QStringLiteral("statusLabel"))->text(); }
    QAction* action(const char* name) const { return widget->findChild<QAction*>(QLatin1String(name)); }
};

} // namespace

class TestBrowserWidget : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    FakeService m_foreign;

    QUrl serviceUrl(const QString& path) const { return m_service.url(path); }
    QUrl foreignUrl(const QString& path) const { return m_foreign.url(path); }

    // Asks the tab for its context menu at the element and returns what the
    // menu offered.
    QStringList contextMenuAt(Tab& tab, const QString& selector)
    {
        const QPoint at = elementCentre(tab.view(), selector);
        if (at.x() < 0)
            return { QStringLiteral("no element") };
        QStringList offered;
        whenPopupShows([&offered](QMenu* menu) {
            offered = menuTexts(menu);
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tab.view()->mapToGlobal(at));
        QApplication::sendEvent(tab.view(), &event);
        return offered;
    }

private slots:
    void initTestCase()
    {
        LirundaApplication::instance()->createNetworkAccessManager();
        qRegisterMetaType<BrowserWidget*>();
        QVERIFY(m_service.start());
        QVERIFY(m_foreign.start());
        testsupport::writeServiceConfiguration(m_service.baseUrl());
    }

    void scriptObjectsOnlyInServiceFrames()
    {
        m_service.route(QStringLiteral("/outer"),
                        FakeResponse::ok(page("Outer", seenAtLoad + "<iframe src='/inner'></iframe><iframe src='"
                                                           + foreignUrl(QStringLiteral("/foreign")).toEncoded()
                                                           + "'></iframe>")));
        m_service.route(QStringLiteral("/inner"), FakeResponse::ok(page("Inner", seenAtLoad + "<iframe src='/leaf'></iframe>")));
        m_service.route(QStringLiteral("/leaf"), FakeResponse::ok(page("Leaf", seenAtLoad)));
        m_foreign.route(QStringLiteral("/foreign"), FakeResponse::ok(page("Foreign", seenAtLoad)));

        Tab tab;
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/outer"))));
        QWebFrame* main = tab.mainFrame();
        QTRY_VERIFY(frameWithPath(main, QStringLiteral("/leaf")) && frameWithPath(main, QStringLiteral("/foreign")));
        QTRY_VERIFY(!objectsAtLoad(frameWithPath(main, QStringLiteral("/leaf"))).isEmpty());
        QTRY_VERIFY(!objectsAtLoad(frameWithPath(main, QStringLiteral("/foreign"))).isEmpty());

        const QString both = QStringLiteral("LirundaOrderDesk,liruComputerHardware");
        for (const QString& path : { QStringLiteral("/outer"), QStringLiteral("/inner"), QStringLiteral("/leaf") }) {
            QWebFrame* frame = frameWithPath(main, path);
            QCOMPARE(objectsAtLoad(frame), both);
            QCOMPARE(objectsNow(frame), QStringLiteral("object,object"));
        }
        // A frame of another origin inside the service's page gets neither.
        QWebFrame* foreign = frameWithPath(main, QStringLiteral("/foreign"));
        QCOMPARE(objectsAtLoad(foreign), QStringLiteral("none"));
        QCOMPARE(objectsNow(foreign), QStringLiteral("undefined,undefined"));
    }

    void scriptObjectsFollowEveryNewDocument()
    {
        m_service.route(QStringLiteral("/host"), FakeResponse::ok(page("Host", seenAtLoad + "<iframe name='f' src='/one'></iframe>")));
        m_service.route(QStringLiteral("/one"), FakeResponse::ok(page("One", seenAtLoad)));
        m_service.route(QStringLiteral("/two"), FakeResponse::ok(page("Two", seenAtLoad)));
        m_foreign.route(QStringLiteral("/page"), FakeResponse::ok(page("Elsewhere", seenAtLoad)));
        const QString both = QStringLiteral("LirundaOrderDesk,liruComputerHardware");

        Tab tab;
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/host"))));
        QTRY_VERIFY(frameWithPath(tab.mainFrame(), QStringLiteral("/one")));
        QTRY_COMPARE(objectsAtLoad(frameWithPath(tab.mainFrame(), QStringLiteral("/one"))), both);

        // The frame loads a new document: its window is cleared and filled again.
        tab.mainFrame()->evaluateJavaScript(QStringLiteral("frames['f'].location = '/two'"));
        QTRY_VERIFY(frameWithPath(tab.mainFrame(), QStringLiteral("/two")));
        QTRY_COMPARE(objectsAtLoad(frameWithPath(tab.mainFrame(), QStringLiteral("/two"))), both);

        // A page of another origin has none, the service's next page both again.
        QVERIFY(loadAndWait(*tab.widget, foreignUrl(QStringLiteral("/page"))));
        QCOMPARE(objectsAtLoad(tab.mainFrame()), QStringLiteral("none"));
        QCOMPARE(objectsNow(tab.mainFrame()), QStringLiteral("undefined,undefined"));
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/one"))));
        QCOMPARE(objectsAtLoad(tab.mainFrame()), both);
    }

    void scriptObjectsNeedTheirOwner()
    {
        m_service.route(QStringLiteral("/one"), FakeResponse::ok(page("One", seenAtLoad)));
        Tab tab(false);
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/one"))));
        QCOMPARE(objectsAtLoad(tab.mainFrame()), QStringLiteral("liruComputerHardware"));
    }

    // Scripts get the desk's four calls and the hash's four values, nothing
    // of the objects behind them: no signal, no slot, nothing to delete.
    void scriptObjectsOfferOnlyWhatTheyAreFor()
    {
        m_service.route(QStringLiteral("/one"), FakeResponse::ok(page("One", seenAtLoad)));
        Tab tab;
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/one"))));
        QWebFrame* frame = tab.mainFrame();
        const auto evaluate = [frame](const QString& script) { return frame->evaluateJavaScript(script); };
        const auto members = [&](const QString& object) {
            return evaluate(QStringLiteral("Object.getOwnPropertyNames(%1).sort().join()").arg(object)).toString();
        };
        QCOMPARE(members(QStringLiteral("LirundaOrderDesk")), QStringLiteral("copy,download,executeOrder,print"));
        QCOMPARE(members(QStringLiteral("liruComputerHardware")), QStringLiteral("hardware,hash,hostname,ip"));

        HardwareHash* hash = LirundaApplication::hardwareHasher();
        QCOMPARE(evaluate(QStringLiteral("liruComputerHardware.hash")).toString(), hash->getHash());
        QCOMPARE(evaluate(QStringLiteral("liruComputerHardware.hostname")).toString(), hash->getHostname());
        QCOMPARE(evaluate(QStringLiteral("liruComputerHardware.ip")).toString(), hash->getIp());
        QCOMPARE(evaluate(QStringLiteral("liruComputerHardware.hardware")).toMap(), hash->getHardware());

        const QPointer<HardwareHash> application = hash;
        evaluate(QStringLiteral("try { liruComputerHardware.hash = 'changed'; } catch (e) {}"
                                "try { liruComputerHardware.deleteLater(); } catch (e) {}"
                                "try { LirundaOrderDesk.deleteLater(); } catch (e) {}"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(application);
        QVERIFY(tab.desk);
        QCOMPARE(evaluate(QStringLiteral("liruComputerHardware.hash")).toString(), hash->getHash());
    }

    // The values are read when a script reads them, not when the page
    // loaded: the host name and address may change while a page stays open.
    // Here the values' source goes, and with it what they say.
    void scriptValuesAreReadWhenRead()
    {
        m_service.route(QStringLiteral("/one"), FakeResponse::ok(page("One", QByteArray())));
        Tab tab;
        QPointer<HardwareHash> hash = new HardwareHash(nullptr, HardwareHash::OnDemand);
        tab->setHardwareHash(hash);
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/one"))));
        QWebFrame* frame = tab.mainFrame();
        const auto values = [frame] {
            return frame->evaluateJavaScript(QStringLiteral(
                "var hw = liruComputerHardware;"
                "[hw.hash, hw.hostname, hw.ip, JSON.stringify(hw.hardware)].join('|')")).toString();
        };
        const QString atLoad = hash->getHash() + QLatin1Char('|') + hash->getHostname() + QLatin1Char('|')
            + hash->getIp() + QLatin1Char('|');
        QVERIFY2(values().startsWith(atLoad), qPrintable(values()));
        QVERIFY(!hash->getHash().isEmpty());

        delete hash.data();
        QCOMPARE(values(), QStringLiteral("|||{}"));
    }

    void unsupportedRepliesAreEnded_data()
    {
        QTest::addColumn<bool>("withDesk");
        QTest::addColumn<bool>("disposition");
        QTest::newRow("no Content-Disposition") << true << false;
        QTest::newRow("no order desk yet") << false << true;
    }

    void unsupportedRepliesAreEnded()
    {
        QFETCH(bool, withDesk);
        QFETCH(bool, disposition);
        // A large body that takes its time: a reply nobody ends would hold
        // the connection and fill memory.
        FakeResponse blob = FakeResponse::ok(QByteArray(512 * 1024, 'x'), "application/octet-stream").throttled(64 * 1024);
        if (disposition)
            blob.header("Content-Disposition", "attachment; filename=\"doc.bin\"");
        m_service.route(QStringLiteral("/blob"), blob);

        Tab tab(withDesk);
        bool handed = false;
        QPointer<QNetworkReply> handedOver;
        connect(tab->page(), &QWebPage::unsupportedContent, this,
                [&](QNetworkReply* reply) {
                    handed = true;
                    handedOver = reply;
                },
                Qt::DirectConnection);
        tab->setUrl(serviceUrl(QStringLiteral("/blob")));
        QTRY_VERIFY(handed);
        QTRY_VERIFY(handedOver.isNull());
    }

    void statusTexts()
    {
        // The page writes its status once it has loaded.
        m_service.route(QStringLiteral("/status"),
                        FakeResponse::ok(page("Status", "<script>window.onload = function () { setTimeout(function () {"
                                                        " window.status = \"<img src='/dev/zero'> busy\"; }, 50); };</script>")));
        m_service.route(QStringLiteral("/empty"), FakeResponse::ok(QByteArray()));
        m_service.route(QStringLiteral("/2k"), FakeResponse::ok(QByteArray(2048, ' ')));
        Tab tab;
        // What the label says after each progress report.
        QStringList shown;
        connect(tab.view(), &QWebView::loadProgress, this, [&] { shown.append(tab.statusText()); });
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/empty"))));
        QVERIFY2(shown.contains(QStringLiteral("Loading 0% (0.00 kB)...")), qPrintable(shown.join(QLatin1Char(';'))));
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/2k"))));
        QVERIFY2(shown.contains(QStringLiteral("Loading 100% (2.00 kB)...")), qPrintable(shown.join(QLatin1Char(';'))));

        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/status"))));
        QCOMPARE(tab.statusText(), QStringLiteral("Finished loading"));
        // A page script's text is shown as it came, as text.
        QTRY_COMPARE(tab.statusText(), QStringLiteral("<img src='/dev/zero'> busy"));
        QCOMPARE(tab->getStatusBar()->findChild<QLabel*>(QStringLiteral("statusLabel"))->textFormat(), Qt::PlainText);

        tab->displayStatusBarMessage(QString());
        QCOMPARE(tab.statusText(), QStringLiteral("<img src='/dev/zero'> busy"));
    }

    void addressAndCaption()
    {
        m_service.route(QStringLiteral("/untitled*"), FakeResponse::ok("<html><body>no title</body></html>"));
        Tab tab;
        QSignalSpy titles(tab.widget, &BrowserWidget::changeTitle);
        const QUrl address = QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(m_service.port())
                                               + "/untitled%20page/%D0%B4");
        QVERIFY(loadAndWait(*tab.widget, address));
        // The port is left out, percent-encoding stays.
        QCOMPARE(tab.toolBar.findChild<QLineEdit*>(QStringLiteral("addressLine"))->text(),
                 QStringLiteral("http://127.0.0.1/untitled%20page/%D0%B4"));
        QTRY_VERIFY(!titles.isEmpty());
        QCOMPARE(titles.last().first().toString(), address.toString());
    }

    void onlySuccessfulMainFrameLoadsAreAnnounced()
    {
        m_service.route(QStringLiteral("/fine"), FakeResponse::ok(page("Fine", "<iframe src='/missing'></iframe>")));
        Tab tab;
        QSignalSpy announced(BrowserWidgetGlobal::singleton(), &BrowserWidgetGlobal::widgetLoadingComplete);
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/fine"))));
        QTRY_VERIFY(frameWithPath(tab.mainFrame(), QStringLiteral("/missing")));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.first().first().value<BrowserWidget*>(), tab.widget);

        // Nobody listens where the page is: the load fails.
        announced.clear();
        QStringList events;
        connect(tab.view(), &QWebView::loadFinished, this, [&events] { events.append(QStringLiteral("finished")); });
        connect(tab.view(), &QWebView::loadProgress, this, [&events] { events.append(QStringLiteral("progress")); });
        QVERIFY(loadAndWait(*tab.widget, QUrl(QStringLiteral("http://127.0.0.1:9/gone"))));
        // The engine reports progress once more after a failed load ended:
        // the tab still says it has finished.
        QTRY_COMPARE(events.mid(events.indexOf(QStringLiteral("finished"))),
                     QStringList({ QStringLiteral("finished"), QStringLiteral("progress") }));
        QCOMPARE(tab.statusText(), QStringLiteral("Finished loading"));
        QVERIFY(tab.action("actionPrint")->isEnabled());
        QCOMPARE(announced.count(), 0);
    }

    void controlF5ReloadsPastTheCacheOnlyWhenIdle()
    {
        m_service.route(QStringLiteral("/cached"),
                        FakeResponse::ok(page("Cached", "fresh")).header("Cache-Control", "max-age=3600"));
        m_service.route(QStringLiteral("/slow"), FakeResponse::ok(page("Slow", "")).delayed(1500));
        Tab tab;
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/cached"))));
        m_service.clearRequests();
        QSignalSpy loaded(tab.view(), &QWebView::loadFinished);
        QTest::keyClick(tab.widget, Qt::Key_F5, Qt::ControlModifier);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/cached")).size(), 1);
        QVERIFY(m_service.lastRequest().header("Cache-Control").contains("no-cache"));

        // While a page loads, Refresh is off and so is the key.
        tab->setUrl(serviceUrl(QStringLiteral("/slow")));
        QTRY_VERIFY(!tab.action("actionRefresh")->isEnabled());
        m_service.clearRequests();
        QTest::keyClick(tab.widget, Qt::Key_F5, Qt::ControlModifier);
        QTRY_VERIFY(tab.action("actionRefresh")->isEnabled());
        QCOMPARE(m_service.requestsTo(QStringLiteral("/slow")).size(), 1);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/cached")).size(), 0);
    }

    void printingThroughThePrintDialog()
    {
        m_service.route(QStringLiteral("/printable"), FakeResponse::ok(page("Printable", "<p>Printed words</p>")));
        Tab tab;
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/printable"))));
        QTemporaryDir folder;
        const QString output = folder.filePath(QStringLiteral("page.pdf"));

        // Cancelled: nothing is printed.
        QString title;
        whenModalShows([&title](QWidget* dialog) {
            title = dialog->windowTitle();
            static_cast<QDialog*>(dialog)->reject();
        });
        tab.action("actionPrint")->trigger();
        QCOMPARE(title, QStringLiteral("Print page"));
        QVERIFY(!QApplication::activeModalWidget());

        // Accepted with a file as the printer: the page lands in it.
        whenModalShows([output](QWidget* widget) {
            auto* dialog = qobject_cast<QPrintDialog*>(widget);
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(output);
            dialog->done(QDialog::Accepted);
        });
        tab.action("actionPrint")->trigger();
        std::unique_ptr<Poppler::Document> printed(Poppler::Document::load(output));
        QVERIFY(printed);
        QVERIFY(printed->numPages() >= 1);
        std::unique_ptr<Poppler::Page> first(printed->page(0));
        QVERIFY2(first->text(QRectF()).contains(QLatin1String("Printed words")), qPrintable(first->text(QRectF())));
    }

    void tabClosedWhileItsPrintDialogIsOpen()
    {
        m_service.route(QStringLiteral("/printable"), FakeResponse::ok(page("Printable", "<p>Printed words</p>")));
        Tab tab;
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/printable"))));
        bool closed = false;
        whenModalShows([&](QWidget*) {
            closed = true;
            tab.widget->deleteLater();
        });
        tab.action("actionPrint")->trigger();
        QVERIFY(closed);
        QTRY_VERIFY(tab.guard.isNull());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void contextMenu_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QStringList>("expected");
        const QByteArray link = "<a id='t' href='/target'>a link</a><p id='s'>some words to select</p>";
        QTest::newRow("link, with text selected elsewhere")
            << link << true
            << QStringList{ "Open link", "Open link in New Tab", "|", "Copy Link", "Copy", "|", "Print" };
        QTest::newRow("link, nothing selected")
            << link << false << QStringList{ "Open link", "Open link in New Tab", "|", "Copy Link", "|", "Print" };
        QTest::newRow("input without a type is a text input")
            << QByteArray("<input id='t'>") << false << QStringList{ "Copy", "Paste", "|", "Print" };
        QTest::newRow("text selected, no link") << QByteArray("<p id='t'>some words</p><p id='s'>selected</p>") << true
                                                << QStringList{ "Copy", "|", "Print" };
        // The page's own menu, then ours.
        QTest::newRow("password input is not a text input")
            << QByteArray("<input id='t' type='password'>") << false << QStringList{ "...", "|", "Print" };
        QTest::newRow("type TEXT in capitals is not a text input")
            << QByteArray("<input id='t' type='TEXT'>") << false << QStringList{ "...", "|", "Print" };
        QTest::newRow("plain text") << QByteArray("<p id='t'>plain words</p>") << false << QStringList{ "...", "|", "Print" };
    }

    void contextMenu()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, select);
        QFETCH(QStringList, expected);
        m_service.route(QStringLiteral("/menu"), FakeResponse::ok(page("Menu", "<div style='font-size:30px'>" + body + "</div>")));
        Tab tab;
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/menu"))));
        if (select) {
            tab.mainFrame()->evaluateJavaScript(
                QStringLiteral("window.getSelection().selectAllChildren(document.getElementById('s'))"));
            QVERIFY(!tab->page()->selectedText().isEmpty());
        }

        const QStringList offered = contextMenuAt(tab, QStringLiteral("#t"));
        if (expected.first() == QLatin1String("...")) {
            // The page's standard menu, without its own link entries.
            QVERIFY2(offered.size() > 2, qPrintable(offered.join(QLatin1Char(';'))));
            QCOMPARE(offered.mid(offered.size() - 2), expected.mid(1));
            QVERIFY(!offered.contains(QStringLiteral("Open link")));
            QVERIFY(!offered.contains(tab->page()->action(QWebPage::OpenLink)->text()));
        } else {
            QCOMPARE(offered, expected);
        }
    }

    void contextMenuOpensLinks()
    {
        m_service.route(QStringLiteral("/menu"), FakeResponse::ok(page("Menu", "<a id='t' href='/target'>a link</a>")));
        Tab tab;
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/menu"))));
        QSignalSpy here(tab.widget, &BrowserWidget::linkClicked);
        QSignalSpy inNewTab(tab.widget, &BrowserWidget::linkClickedInNewTab);
        for (const QString& entry : { QStringLiteral("Open link"), QStringLiteral("Open link in New Tab") }) {
            whenPopupShows([entry](QMenu* menu) {
                const QList<QAction*> actions = menu->actions();
                for (QAction* action : actions) {
                    if (action->text() == entry)
                        action->trigger();
                }
                menu->close();
            });
            const QPoint at = elementCentre(tab.view(), QStringLiteral("#t"));
            emit tab.view()->customContextMenuRequested(at);
        }
        QCOMPARE(here.count(), 1);
        QCOMPARE(here.first().first().toUrl(), serviceUrl(QStringLiteral("/target")));
        QCOMPARE(inNewTab.count(), 1);
        QCOMPARE(inNewTab.first().first().toUrl(), serviceUrl(QStringLiteral("/target")));
    }

    void tabClosedWhileItsContextMenuIsOpen()
    {
        m_service.route(QStringLiteral("/menu"),
                        FakeResponse::ok(page("Menu", "<p id='t'>plain words</p><script>function bye() { window.close(); }</script>")));
        Tab tab;
        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/menu"))));
        // The page asks to close its window; whoever holds the tab lets it go.
        connect(tab.widget, &BrowserWidget::windowCloseRequested, tab.widget, &QObject::deleteLater);
        bool shown = false;
        whenPopupShows([&](QMenu*) {
            shown = true;
            tab.mainFrame()->evaluateJavaScript(QStringLiteral("bye()"));
        });
        emit tab.view()->customContextMenuRequested(elementCentre(tab.view(), QStringLiteral("#t")));
        QVERIFY(shown);
        QTRY_VERIFY(tab.guard.isNull());
        QVERIFY(!QApplication::activePopupWidget());
    }

    void historyMenus()
    {
        m_service.route(QStringLiteral("/h*"), [](const FakeRequest& request) {
            const QByteArray number = request.path.mid(2).toLatin1();
            // The oldest page has a title one character too long for a menu.
            const QByteArray title = number == "1" ? QByteArray(QByteArray(100, 'x') + "y") : QByteArray("Page " + number);
            return FakeResponse::ok(page(title, "page " + number));
        });
        Tab tab;
        QMenu* back = tab.action("actionBack")->menu();
        QMenu* forward = tab.action("actionForward")->menu();

        QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/h1"))));
        // A single page: nowhere to go.
        QVERIFY(!tab.action("actionBack")->isEnabled());
        QVERIFY(!tab.action("actionForward")->isEnabled());
        emit back->aboutToShow();
        emit forward->aboutToShow();
        QVERIFY(back->isEmpty());
        QVERIFY(forward->isEmpty());

        for (int n = 2; n <= 5; ++n)
            QVERIFY(loadAndWait(*tab.widget, serviceUrl(QStringLiteral("/h%1").arg(n))));
        QWebHistory* history = tab->page()->history();
        for (int step = 0; step < 2; ++step) {
            QSignalSpy loaded(tab.view(), &QWebView::loadFinished);
            tab.action("actionBack")->trigger();
            QVERIFY(loaded.wait(10000));
        }
        QCOMPARE(tab->url(), serviceUrl(QStringLiteral("/h3")));
        QVERIFY(tab.action("actionBack")->isEnabled());
        QVERIFY(tab.action("actionForward")->isEnabled());

        emit back->aboutToShow();
        QCOMPARE(menuTexts(back), QStringList({ "Page 2", QString(100, QLatin1Char('x')) + "..." }));
        emit forward->aboutToShow();
        QCOMPARE(menuTexts(forward), QStringList({ "Page 4", "Page 5" }));

        // Opening a menu again does not add to it.
        emit back->aboutToShow();
        QCOMPARE(back->actions().size(), 2);

        QSignalSpy loaded(tab.view(), &QWebView::loadFinished);
        back->actions().first()->trigger();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(history->currentItem().url(), serviceUrl(QStringLiteral("/h2")));

        tab.action("actionForward")->trigger();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(history->currentItem().url(), serviceUrl(QStringLiteral("/h3")));
        emit forward->aboutToShow();
        forward->actions().at(1)->trigger();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(history->currentItem().url(), serviceUrl(QStringLiteral("/h5")));
        QVERIFY(!tab.action("actionForward")->isEnabled());
    }
};

LIRUNDA_TEST_MAIN(TestBrowserWidget)
#include "tst_browserwidget.moc"
