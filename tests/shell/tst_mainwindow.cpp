// The main window with the fake service as the portal: start pages, menus
// and tool bars, the current tab's status bar, close buttons, full screen,
// the operations dock and its stored visibility, the saved layout, proxy
// logins, update checks, the window title and a language change.
#include "FakeProxy.h"
#include "FakeService.h"
#include "PdfFixtures.h"
#include "PoolGate.h"
#include "Screenshots.h"
#include "TestMain.h"
#include "shell_support.h"

#include "core/LirundaSettings.h"
#include "network/CloudSettingsInternal.h"
#include "network/HardwareHash.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/NetworkAccessManagerEx.h"
#include "network/ProxyAuthDialog.h"
#include "network/WebPageEx.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/OperationDialogChooser.h"
#include "operations/OrderDesk.h"
#include "service/PageWidget.h"
#include "shell/BrowserWidget.h"
#include "shell/MainWindow.h"
#include "shell/TabWidgetEx.h"
#include "shell/UpdaterWidget.h"
#include "viewer/DocumentWidget.h"

#include <QAuthenticator>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebFrame>
#include <QWebView>

namespace {

// A menu as the user sees it: separators never doubled, none at the ends.
QStringList shownEntries(const QMenu* menu)
{
    // A separator is skipped at the start or right after another one, so at most one can be left
    // at the end, and a single removeLast() is enough. For example "|", "A", "|", "|", "B", "|"
    // becomes "A", "|", "B".
    QStringList entries;
    for (const QString& text : menuTexts(menu)) {
        if (text == QLatin1String("|") && (entries.isEmpty() || entries.last() == QLatin1String("|")))
            continue;
        entries.append(text);
    }
    if (!entries.isEmpty() && entries.last() == QLatin1String("|"))
        entries.removeLast();
    return entries;
}

// The tool bar's entries: action texts, "|" for separators and "[line]" for
// the address line.
QStringList toolBarEntries(QToolBar* bar)
{
    // A plain action is shown by a tool button, so the cast to a line edit succeeds just for the
    // action that carries the address line. Separators are sorted out first, since they have a
    // widget too.
    QStringList entries;
    const QList<QAction*> actions = bar->actions();
    for (QAction* action : actions) {
        if (action->isSeparator())
            entries.append(QStringLiteral("|"));
        else if (qobject_cast<QLineEdit*>(bar->widgetForAction(action)))
            entries.append(QStringLiteral("[line]"));
        else
            entries.append(action->text());
    }
    return entries;
}

// Takes the saved size and dock layout out of the user's ini file, so that a new window comes up
// as on a first start. Without this a window would take over what a window of an earlier test had
// saved, as layoutRestoredAfterRestart() shows.
void clearWindowSettings()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                    QCoreApplication::applicationName());
    store.remove(LirundaSettings::settingsPath() + QStringLiteral("/Main window/geometry"));
    store.remove(LirundaSettings::settingsPath() + QStringLiteral("/Main window/state"));
}

// Answers the operations' save dialog with the given file name (empty:
// cancelled) while it lives.
class SaveAnswer : public OperationDialogChooser
{
public:
    // Registers itself for the whole program, so it must be made before the download asks and live
    // until the answer is given. The destructor installs nullptr whatever is registered by then,
    // so two of these must not overlap.
    explicit SaveAnswer(QString fileName)
        : m_fileName(std::move(fileName))
    {
        install(this);
    }
    ~SaveAnswer() override { install(nullptr); }

    // The parent window and the suggested texts are ignored. The count goes up on each call,
    // cancelled or not, which lets a test wait for the question itself and see that it came once.
    QString chooseSaveFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        ++asked;
        return m_fileName;
    }

    int asked = 0;

private:
    QString m_fileName;
};

// The entries of a menu with their state: "Text" or "Text (off)".
QStringList entriesWithState(const QMenu* menu)
{
    // Unlike shownEntries(), separators are kept just as the menu has them, so an expected list
    // must name them all.
    QStringList entries;
    const QList<QAction*> actions = menu->actions();
    for (const QAction* action : actions) {
        if (action->isSeparator())
            entries.append(QStringLiteral("|"));
        else
            entries.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return entries;
}

} // namespace

// The tests share one service and the program's settings, while each makes windows of its own.
// What a test leaves in the settings would shape the next window, so init() puts the layout, the
// dock's visibility and the list of requests back first.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;

private slots:
    void initTestCase()
    {
        LirundaApplication::instance()->createNetworkAccessManager();
        // The service has to run before its address goes into the configuration: a window without
        // start documents opens the home page from there.
        QVERIFY(m_service.start());
        serveTitledPages(m_service);
        testsupport::writeServiceConfiguration(m_service.baseUrl());
    }

    void init()
    {
        // Runs before every data row too, and before the window of the test is made, since a
        // window reads its layout and the dock's visibility as it starts.
        clearWindowSettings();
        LirundaApplication::settings()->setOperationsPanelIsVisible(false);
        m_service.clearRequests();
    }

    void startPages_data()
    {
        // A start entry that begins with "/" is a path of the fake service; anything else is taken
        // as a full address. The opened paths are listed in tab order, and the last of them is
        // expected to be current.
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("nothing to start with: the home page") << QStringList() << QStringList{ "/" };
        QTest::newRow("two start documents, the second current")
            << QStringList{ "/first", "/second" } << QStringList{ "/first", "/second" };
        // One address has a scheme the window does not open, the other a broken host that makes
        // the QUrl invalid. Both are dropped without leaving an empty tab, and the usable one
        // after them still opens.
        QTest::newRow("only usable addresses open")
            << QStringList{ "ftp://127.0.0.1/file", "http://[bad", "/usable" } << QStringList{ "/usable" };
    }

    void startPages()
    {
        QFETCH(QStringList, start);
        QFETCH(QStringList, opened);
        UrlArray urls;
        for (const QString& address : start)
            urls.urls.append(address.startsWith(QLatin1Char('/')) ? m_service.url(address) : QUrl(address));

        MainWindowUnderTest window(urls);
        // No tab exists right after construction: the start pages open later, from the event loop,
        // so their number is waited for below.
        QCOMPARE(window.tabs()->count(), 0);
        QTRY_COMPARE(window.tabs()->count(), opened.size());
        // The address asked for is enough here, so the test does not depend on the pages having
        // loaded.
        for (int i = 0; i < opened.size(); ++i)
            QCOMPARE(window.tab(i)->shownOrRequestedUrl(), m_service.url(opened.at(i)));
        QCOMPARE(window.tabs()->currentIndex(), opened.size() - 1);
    }

    void menusToolBarsAndStatusBar()
    {
        // The first half looks at the window before its start page opens, when the menus hold just
        // the window's own entries. Nothing up to the wait for the first tab may run the event
        // loop, or the tab could come in between.
        MainWindowUnderTest window;
        QStringList titles;
        for (QAction* entry : window->menuBar()->actions())
            titles.append(entry->text());
        QCOMPARE(titles, QStringList({ "File", "View", "Navigation", "Help" }));
        QCOMPARE(shownEntries(window.menu("menuFile")),
                 QStringList({ "Open New Tab", "|", "Clear private data", "Settings", "|", "Exit" }));
        QCOMPARE(shownEntries(window.menu("menuHelp")), QStringList({ "Help", "License Agreement", "|", "About", "Report a problem" }));
        QCOMPARE(shownEntries(window.menu("menuView")),
                 QStringList({ "Operations panel", "|", "Fullscreen", "|", "Add to favorites", "Remove from favorites",
                               "Favorites" }));
        // Back and Forward belong to the current tab, so without a tab this menu is empty.
        QVERIFY(window.menu("menuNavigation")->isEmpty());
        // Shown nowhere.
        QVERIFY(window.action("actionCheckUpdate")->associatedWidgets().isEmpty());
        QVERIFY(window.action("actionHelpContents")->associatedWidgets().isEmpty());

        QTRY_COMPARE(window.tabs()->count(), 1);
        BrowserWidget* first = window.current();
        // With a tab, Refresh comes in front, and adding to and removing from the favorites are no
        // longer listed.
        QCOMPARE(shownEntries(window.menu("menuView")), QStringList({ "Refresh", "Operations panel", "Favorites", "|", "Fullscreen" }));
        QCOMPARE(shownEntries(window.menu("menuNavigation")), QStringList({ "Back", "Forward" }));
        QCOMPARE(toolBarEntries(window.documentToolBar()),
                 QStringList({ "Back", "Forward", "Refresh", "Stop", "|", "[line]", "|", "Fullscreen" }));
        // The window shows the very status bar object of the tab, not a copy of its contents.
        QCOMPARE(window->statusBar(), first->getStatusBar());
        QVERIFY(window->statusBar()->isVisible());

        // Another tab: its own bar is shown, the first tab has its bar back.
        window->openWebTab(m_service.url(QStringLiteral("/other")));
        // openWebTab() makes the new tab current before it returns, so there is nothing to wait
        // for.
        BrowserWidget* second = window.current();
        QVERIFY(second != first);
        QCOMPARE(window->statusBar(), second->getStatusBar());
        // QMainWindow deletes the status bar it holds when another takes its place. The first tab
        // must therefore have its bar back as a child before the second tab's bar goes in, or the
        // switch back below would find a deleted object.
        QCOMPARE(first->getStatusBar()->parentWidget(), first);
        QVERIFY(!first->getStatusBar()->isVisible());
        // The second tab's entries replace those of the first: still the eight listed above, not
        // sixteen.
        QCOMPARE(toolBarEntries(window.documentToolBar()).size(), 8);
        QCOMPARE(shownEntries(window.menu("menuNavigation")), QStringList({ "Back", "Forward" }));
        window.tabs()->setCurrentIndex(0);
        QCOMPARE(window->statusBar(), first->getStatusBar());

        // Closing the current tab hands the bar to the one that stays.
        emit window.tabs()->tabCloseRequested(0);
        // The second tab has moved to index 0 and is current now. Its bar has to be in the window
        // before the closed tab goes, with its own bar.
        QCOMPARE(window->statusBar(), second->getStatusBar());
        QVERIFY(window->statusBar()->isVisible());
    }

    // Uses MainWindow directly, since the window must exist for a while without being shown.
    void startWaitsForTheFirstFrame()
    {
        // Made and not shown: the start delay passes and nothing opens.
        QPointer<MainWindow> window = new MainWindow(LirundaApplication::networkAccessManager(), UrlArray());
        // Both spies are in place before show(), so that neither signal can be missed.
        QSignalSpy firstFrame(window.data(), &MainWindow::firstFrameShown);
        QSignalSpy iconSet(window.data(), &QWidget::windowIconChanged);
        // Waiting through a spy keeps the event loop running for the 700 ms, so a start timer of
        // the window could fire. The time has to stay longer than the window's start delay, or the
        // zero tabs below would prove nothing.
        QTimer pastStartDelay;
        pastStartDelay.setSingleShot(true);
        QSignalSpy passed(&pastStartDelay, &QTimer::timeout);
        pastStartDelay.start(700);
        QVERIFY(passed.wait(30000));
        QCOMPARE(window->tabWidget()->count(), 0);
        QCOMPARE(firstFrame.count(), 0);

        // The first frame opens the start page, and the icon follows.
        window->show();
        QVERIFY(firstFrame.wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(window->tabWidget()->count(), 1, 30000);
        auto* home = qobject_cast<BrowserWidget*>(window->tabWidget()->currentWidget());
        QVERIFY(home);
        QCOMPARE(home->shownOrRequestedUrl(), m_service.url(QStringLiteral("/")));
        // The icon may have been set while the tab was waited for. wait() sees only signals that
        // come after it is called, so the count is looked at first.
        QVERIFY(iconSet.count() > 0 || iconSet.wait(30000));
        // An icon for every size a desktop asks for, from the small title bar to the launcher.
        const QList<QSize> iconSizes = window->windowIcon().availableSizes();
        for (int side : { 16, 32, 48, 256, 512 })
            QVERIFY2(iconSizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
        // Later repaints must not repeat the signal, since it is what opens the start pages.
        QCOMPARE(firstFrame.count(), 1);

        // Closing the window also destroys it, but later, from the event loop; the QPointer turns
        // null then.
        window->close();
        QTRY_VERIFY(window.isNull());
    }

    // The first tab waits for the workstation hash its requests carry (its
    // computation held on the pool here), and opens as the hash comes in;
    // a hash that does not come holds it only a while past its start.
    void firstTabWaitsForTheWorkstationHash_data()
    {
        QTest::addColumn<bool>("hashComes");
        QTest::newRow("the hash comes: the tab opens as it does") << true;
        QTest::newRow("the hash does not come: the tab opens without it") << false;
    }

    void firstTabWaitsForTheWorkstationHash()
    {
        QFETCH(bool, hashComes);
        // The gate must close the pool before the hash is made, or the computation could be done
        // before the window looks. The order below matters as well: the window goes first, then
        // the manager, then the hash, so none outlives what it was given a pointer to.
        testsupport::PoolGate computation(QThreadPool::globalInstance());
        HardwareHash hash;
        NetworkAccessManagerEx manager(&hash);
        MainWindowUnderTest window(UrlArray(), &manager);
        QSignalSpy firstFrame(window.window.data(), &MainWindow::firstFrameShown);
        QVERIFY(firstFrame.wait(30000));
        // Past the start delay: the tab is due, but for the hash.
        QTimer pastStartDelay;
        pastStartDelay.setSingleShot(true);
        QSignalSpy passed(&pastStartDelay, &QTimer::timeout);
        pastStartDelay.start(700);
        QVERIFY(passed.wait(30000));
        // Window shown and start delay over: in startPages() the tab opens at this stage, so what
        // holds it here is the hash.
        QCOMPARE(window.tabs()->count(), 0);

        if (hashComes) {
            // -1 stands for "not called yet", apart from 0, which would mean that the hash came
            // while no tab was open. The callback is registered after the window was made, so a
            // value of 1 shows that the window had opened its tab by the time this callback had
            // its turn.
            int tabsAsTheHashCame = -1;
            // Ties the callback to this block: it refers to local variables and must not run once
            // they are gone.
            QObject context;
            hash.whenReady(&context, [&] { tabsAsTheHashCame = window.tabs()->count(); });
            computation.release();
            QTRY_COMPARE_WITH_TIMEOUT(tabsAsTheHashCame, 1, 20000);
        } else {
            // Well within the gate's own 30 s.
            QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->count(), 1, 20000);
            // The tab has opened while the computation is still held. The gate is released only
            // after this check, since the hash could come in at any moment from then on.
            QVERIFY(!hash.isReady());
            computation.release();
        }
        QCOMPARE(window.tab(0)->shownOrRequestedUrl(), m_service.url(QStringLiteral("/")));
    }

    void closeButtonsFollowTheNumberOfTabs()
    {
        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);
        // The close buttons are switched for the whole tab widget: off with one tab, on with two,
        // off again when one is left.
        QVERIFY(!window.tabs()->tabsClosable());
        window->openStartPage();
        QCOMPARE(window.tabs()->count(), 2);
        QVERIFY(window.tabs()->tabsClosable());
        // The closed tab was current: the one left has no close button.
        emit window.tabs()->tabCloseRequested(1);
        QCOMPARE(window.tabs()->count(), 1);
        QVERIFY(!window.tabs()->tabsClosable());
    }

    void fullScreen()
    {
        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);
        // This bar is there in full screen only, and offers the way back to the document tool bar,
        // which is hidden then.
        auto* expander = window.find<QToolBar>("toolBarExpander");
        QVERIFY(!expander->isVisible());

        // Keyboard shortcuts reach an active window only, so F11 would be lost if the test did not
        // wait for activation.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.window));
        QTest::keyClick(window.window, Qt::Key_F11);
        QVERIFY(window->windowState() & Qt::WindowFullScreen);
        QVERIFY(!window->menuBar()->isVisible());
        QVERIFY(!window->statusBar()->isVisible());
        QVERIFY(expander->isVisible());
        QVERIFY(!window.documentToolBar()->isVisible());
        // The same action works both ways: the first trigger brings the document tool bar, the
        // second hides it again.
        window.action("actionExpandTop")->trigger();
        QVERIFY(window.documentToolBar()->isVisible());
        window.action("actionExpandTop")->trigger();
        QVERIFY(!window.documentToolBar()->isVisible());

        // A tab that becomes current in full screen keeps the status bar away.
        window->openStartPage();
        QVERIFY(!window->statusBar()->isVisible());

        QTest::keyClick(window.window, Qt::Key_Escape);
        QVERIFY(!(window->windowState() & Qt::WindowFullScreen));
        // The menu entry has to follow a way out that did not go through it; otherwise it would
        // stay ticked in a normal window and the next F11 would start from the wrong state.
        QVERIFY(!window.action("actionFullScreen")->isChecked());
        // Everything hidden on the way in is back, and the document tool bar shows without the
        // expander.
        QVERIFY(window->menuBar()->isVisible());
        QVERIFY(window->statusBar()->isVisible());
        QVERIFY(!expander->isVisible());
        QVERIFY(window.documentToolBar()->isVisible());

        // Escape outside full screen changes nothing.
        QTest::keyClick(window.window, Qt::Key_Escape);
        QVERIFY(!(window->windowState() & Qt::WindowFullScreen));
        QVERIFY(window->menuBar()->isVisible());

        // F11 leaves full screen too.
        QTest::keyClick(window.window, Qt::Key_F11);
        QVERIFY(window->windowState() & Qt::WindowFullScreen);
        QTest::keyClick(window.window, Qt::Key_F11);
        QVERIFY(!(window->windowState() & Qt::WindowFullScreen));
        QVERIFY(window->menuBar()->isVisible());
    }

    void operationsDock()
    {
        {
            // First start: bottom area, hidden.
            MainWindowUnderTest window;
            QCOMPARE(window->dockWidgetArea(window->operationsDock()), Qt::BottomDockWidgetArea);
            QVERIFY(!window->operationsDock()->isVisible());
            QVERIFY(!window.action("actionViewOperationsPanel")->isChecked());
            QCOMPARE(window->operationsDock()->windowTitle(), QStringLiteral("Operations panel"));

            // A new operation shows the dock; what is stored stays.
            auto* item = new LongTimeOperationItem(LongTimeOperationItem::Download, QStringLiteral("/doc"));
            // The signal is sent by hand, in place of a real order. The dock appears within the
            // call, while the tick in the menu follows later and is waited for.
            emit window->orderDesk()->operationItemReady(item);
            QVERIFY(window->operationsDock()->isVisible());
            QTRY_VERIFY(window.action("actionViewOperationsPanel")->isChecked());
            // A dock that opened because of an operation is not the user's choice: if it were
            // stored, the next start would show the dock unasked.
            QVERIFY(!LirundaApplication::settings()->operationsPanelIsVisible());

            // The title bar's close button hides it and stores that.
            QVERIFY(QMetaObject::invokeMethod(window.window, "closeLongOperationsDockWidget"));
            QVERIFY(!window->operationsDock()->isVisible());
            QVERIFY(!window.action("actionViewOperationsPanel")->isChecked());
            QVERIFY(!LirundaApplication::settings()->operationsPanelIsVisible());

            // The menu entry shows it and stores that.
            window.action("actionViewOperationsPanel")->trigger();
            QVERIFY(window->operationsDock()->isVisible());
            QVERIFY(LirundaApplication::settings()->operationsPanelIsVisible());
        }
        {
            // The first window is gone by now, so this one can know only the stored choice. The
            // menu entry stored "visible" last, which overrides the hidden dock of a first start.
            MainWindowUnderTest window;
            QVERIFY(window->operationsDock()->isVisible());
            QTRY_VERIFY(window.action("actionViewOperationsPanel")->isChecked());

            // Synchronised settings put the dock in line; switched off, nothing.
            LirundaApplication::settings()->setOperationsPanelIsVisible(false);
            // Changing the setting alone does not move the dock, and neither does the call with
            // false: it stays visible against a stored "hidden". Only the call with true applies
            // the stored value.
            QVERIFY(QMetaObject::invokeMethod(window.window, "applySyncState", Q_ARG(bool, false)));
            QVERIFY(window->operationsDock()->isVisible());
            QVERIFY(QMetaObject::invokeMethod(window.window, "applySyncState", Q_ARG(bool, true)));
            QVERIFY(!window->operationsDock()->isVisible());
        }
    }

    void downloadsGoToTheOrderDesk_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("a file chosen") << true;
        QTest::newRow("the save dialog cancelled") << false;
    }

    void downloadsGoToTheOrderDesk()
    {
        QFETCH(bool, saved);
        // The numbers 0 to 19999, each followed by a space, make 88890 digits and 20000 spaces,
        // 108890 bytes in all. As no number repeats, a piece lost, doubled or put in the wrong
        // place shows up in the comparison below.
        QByteArray document;
        for (int i = 0; i < 20000; ++i)
            document += QByteArray::number(i) + ' ';
        m_service.route(QStringLiteral("/doc.pdf"), FakeResponse::ok(document, "application/pdf")
                                                        .header("Content-Disposition", "attachment; filename=\"doc.pdf\""));
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("saved.pdf"));
        // An empty name stands for a cancelled dialog.
        SaveAnswer answer(saved ? target : QString());

        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);
        BrowserWidget* tab = window.current();
        // The home page must be loaded before the download starts, since the end of the test
        // checks that the tab still shows it.
        QTRY_COMPARE(tab->url(), m_service.url(QStringLiteral("/")));
        auto* tree = qobject_cast<QTreeWidget*>(window->operationsDock()->widget());

        tab->setUrl(m_service.url(QStringLiteral("/doc.pdf")));
        // The question comes only once the service has answered, because the answer's headers are
        // what make this address a download.
        QTRY_COMPARE(answer.asked, 1);
        if (saved) {
            // The expression is evaluated anew on each try, with a fresh QFileInfo, so no
            // remembered size is compared. The content is read after the file has reached its full
            // length.
            QTRY_COMPARE(QFileInfo(target).size(), qint64(document.size()));
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), document);
            // The download went on with the tab's own reply.
            QCOMPARE(m_service.requestsTo(QStringLiteral("/doc.pdf")).size(), 1);
            QVERIFY(window->operationsDock()->isVisible());
            QCOMPARE(tree->topLevelItemCount(), 1);
        } else {
            // The one request was needed to learn that this is a download. After cancelling there
            // is no second request, no file and no entry in the dock.
            QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/doc.pdf")).size(), 1);
            QVERIFY(!QFileInfo::exists(target));
            QVERIFY(!window->operationsDock()->isVisible());
            QCOMPARE(tree->topLevelItemCount(), 0);
        }
        // The tab keeps its page, without an error page for the download.
        QCOMPARE(tab->url(), m_service.url(QStringLiteral("/")));
        // The home page's text begins with its path, "/", which the text of an error page would
        // not.
        QVERIFY(tab->page()->mainFrame()->toPlainText().startsWith(QLatin1Char('/')));
    }

    void operationsContextMenu()
    {
        MainWindowUnderTest window;
        auto* item = new LongTimeOperationItem(LongTimeOperationItem::Download, QStringLiteral("/doc"));
        emit window->orderDesk()->operationItemReady(item);
        auto* tree = qobject_cast<QTreeWidget*>(window->operationsDock()->widget());
        QCOMPARE(tree->topLevelItemCount(), 1);
        // The commands for a single operation apply to the current item, so one has to be selected
        // before the menu is asked for.
        tree->setCurrentItem(tree->topLevelItem(0));

        // The handler is set before the signal is sent, because the menu comes up while the signal
        // is being handled. The list must be filled by the time emit returns: the handler writes
        // into a local variable that is returned right after.
        auto offered = [&window] {
            QStringList entries;
            whenPopupShows([&entries](QMenu* menu) {
                entries = entriesWithState(menu);
                menu->close();
            });
            emit window->operationsDock()->customContextMenuRequested(QPoint(5, 5));
            return entries;
        };
        // These two stay enabled in both states, so they are added to the expected entries of
        // each.
        const QStringList clearCommands{ "|", "Clear successful operations", "Clear finished operations" };
        QCOMPARE(offered(), QStringList({ "Clear (off)", "Abort operation" }) + clearCommands);

        // Finishing swaps the two commands: an operation can be cleared only when it is over, and
        // aborted only while it runs.
        item->finishOperation();
        QCOMPARE(offered(), QStringList({ "Clear", "Abort operation (off)" }) + clearCommands);
    }

    // The tab gets the window's plug-in factory: the service's objects
    // become the client's own widgets. With LIRUNDA_SCREENSHOT_DIR set the
    // window, its menus and its dock are saved as pictures.
    void serviceObjectsInATabBesideTheDock()
    {
        // One route answers for all pages, and the label is cut out of the path. Split at "/",
        // "/documents/1/page/3/display" has an empty part 0, then "documents", "1", "page" and, as
        // part 4, "3", which gives "Page 3".
        m_service.route(QStringLiteral("/documents/*/page/*/display"), [](const FakeRequest& request) {
            testsupport::PdfPageDescription description;
            description.label = QStringLiteral("Page %1").arg(request.path.section(QLatin1Char('/'), 4, 4));
            return FakeResponse::ok(testsupport::onePagePdf(description), "application/pdf");
        });
        // One document object that names three pages, and below it three page objects. Their types
        // decide which widget the plug-in factory makes for each, so a changed type would leave
        // the counts below at zero.
        QByteArray objects = "<object type='application/x-lirunda-document' width='420' height='300' data='"
            + m_service.url(QStringLiteral("/documents/1")).toEncoded() + "'><param name='pagesCount' value='3'></object>";
        for (int page = 1; page <= 3; ++page) {
            objects += "<object type='application/x-lirunda-page' width='150' height='212' data='"
                + m_service.url(QStringLiteral("/documents/1/page/%1/display").arg(page)).toEncoded() + "'></object>";
        }
        m_service.route(QStringLiteral("/document"),
                        FakeResponse::ok("<html><head><title>A document</title></head><body><h1>A document</h1>" + objects
                                         + "</body></html>"));

        MainWindowUnderTest window;
        window->resize(1100, 800);
        QTRY_COMPARE(window.tabs()->count(), 1);
        window.current()->setUrl(m_service.url(QStringLiteral("/document")));
        QWebView* view = window.current()->webView();
        QTRY_COMPARE(view->findChildren<PageWidget*>().size(), 3);
        QTRY_COMPARE(view->findChildren<DocumentWidget*>().size(), 1);
        // The number comes from the pagesCount parameter of the object, not from counting the page
        // objects beside it.
        QCOMPARE(view->findChild<DocumentWidget*>()->givenPagesCount(), 3);
        // The document must use the desk of this very window, so that its operations appear in the
        // dock below it.
        QCOMPARE(view->findChild<DocumentWidget*>()->desk(), window->orderDesk());
        // Asked for by its page widget, and by the viewer's thumbnail strip.
        QTRY_VERIFY(!m_service.requestsTo(QStringLiteral("/documents/1/page/3/display")).isEmpty());
        // Every page shows its picture, not the waiting animation.
        for (PageWidget* page : view->findChildren<PageWidget*>()) {
            // A QLabel shows either a movie or a pixmap, and setting one drops the other. A
            // missing movie together with a filled pixmap therefore means that the page has
            // arrived and been drawn.
            auto* picture = page->findChild<QLabel*>();
            QTRY_VERIFY(!picture->movie() && !picture->pixmap(Qt::ReturnByValue).isNull());
        }

        // Makes an operation in progress for the picture, at 40 of 100. The maximum is set first,
        // so that the current value falls within the range.
        auto* item = new LongTimeOperationItem(LongTimeOperationItem::Download, QStringLiteral("/documents/1"));
        item->setProgressMaximumValue(100);
        emit window->orderDesk()->operationItemReady(item);
        item->setTaskStatus(QStringLiteral("Downloading ... "));
        item->setTaskInfo(QStringLiteral("Saving to: /home/reader/document.pdf"));
        item->setProgressCurrentValue(40);
        QVERIFY(window->operationsDock()->isVisible());

        QVERIFY(testsupport::keepScreenshot(window.window, QStringLiteral("main-window")));
        for (const char* name : { "menuFile", "menuView", "menuNavigation", "menuHelp" }) {
            QMenu* menu = window.menu(name);
            // popup() returns at once, where exec() would block until the menu closes, so the
            // picture can be taken while the menu is open.
            menu->popup(window->mapToGlobal(QPoint(20, 20)));
            QTRY_VERIFY(menu->isVisible());
            QVERIFY(testsupport::keepScreenshot(menu, QString::fromLatin1(name)));
            menu->close();
        }
    }

    void layoutRestoredAfterRestart()
    {
        QRect geometry;
        {
            // Leaving this block ends the first window, and its layout must be stored by then. The
            // dock is moved to the top because the bottom is where a first start puts it: a layout
            // that was not restored would show.
            MainWindowUnderTest window;
            window->resize(900, 640);
            window->addDockWidget(Qt::TopDockWidgetArea, window->operationsDock());
            geometry = window->geometry();
        }
        MainWindowUnderTest window;
        // Only the size is compared, since the position of a window may be up to the window
        // system.
        QCOMPARE(window->geometry().size(), geometry.size());
        QCOMPARE(window->dockWidgetArea(window->operationsDock()), Qt::TopDockWidgetArea);
    }

    void proxyLogin_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void proxyLogin()
    {
        QFETCH(bool, confirm);
        FakeProxy proxy;
        QVERIFY(proxy.start());
        proxy.requireCredentials(QStringLiteral("alice"), QStringLiteral("s3cret"));
        // A manager of the test's own, given to the window, so that the proxy concerns this test
        // alone. It is declared before the window and so outlives it.
        QNetworkAccessManager manager;
        manager.setProxy(proxy.proxy());
        MainWindowUnderTest window(UrlArray(), &manager);

        QString named;
        // Set before the request is made: the dialog comes up while the reply is waited for, and
        // nothing else would answer it. Both rows type the right name and password, so the button
        // alone decides the result.
        whenModalShows([&named, confirm](QWidget* dialog) {
            named = dialog->findChild<QLabel*>(QStringLiteral("labelTitle"))->text();
            dialog->findChild<QLineEdit*>(QStringLiteral("lineEditUsername"))->setText(QStringLiteral("alice"));
            dialog->findChild<QLineEdit*>(QStringLiteral("lineEditPassword"))->setText(QStringLiteral("s3cret"));
            dialog->findChild<QPushButton*>(confirm ? QStringLiteral("ButtonOk") : QStringLiteral("ButtonCancel"))->click();
        });
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(m_service.url(QStringLiteral("/behind")))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(20000));

        QVERIFY2(named.contains(QStringLiteral("Proxy '127.0.0.1:%1' requires authentication").arg(proxy.port())),
                 qPrintable(named));
        // After a cancelled login the request is not left hanging: it finishes with the proxy's
        // demand as its error.
        QCOMPARE(reply->error(), confirm ? QNetworkReply::NoError : QNetworkReply::ProxyAuthenticationRequiredError);
        // One dialog per demand, gone once answered.
        QTRY_VERIFY(window->findChildren<ProxyAuthDialog*>().isEmpty());
    }

    void updateChecks()
    {
        // Version 2.5.0 counts as newer than the running program, and 2.4.4, served further down,
        // does not.
        m_service.route(QStringLiteral("/update/latest.ini"),
                        FakeResponse::ok("[LatestVersion]\nVersion=2.5.0\nUrl=https://download.example/new\n", "text/plain"));
        MainWindowUnderTest window;
        // The network manager offers a check once a session, at the
        // service's first answer; checks made here are counted apart from it.
        const auto dialogs = [&window] { return window->findChildren<UpdaterWidget*>().size(); };
        // The count so far is the base for what follows, as a dialog from the manager's own check
        // may already be there.
        const int before = dialogs();
        window->checkUpdates();
        const QPointer<UpdaterWidget> first = window->updaterWidget();
        QCOMPARE(dialogs(), before + 1);
        // A newer version shows the dialog by itself.
        QTRY_VERIFY(first->isVisible());
        window->checkUpdates();
        // A second check makes a dialog of its own instead of using the first again. The first
        // still counts among the window's children, hence two more than at the start.
        const QPointer<UpdaterWidget> second = window->updaterWidget();
        QCOMPARE(dialogs(), before + 2);
        QVERIFY(second != first);
        QTRY_VERIFY(second->isVisible());

        // Asked from an action: a check without news says so.
        m_service.route(QStringLiteral("/update/latest.ini"),
                        FakeResponse::ok("[LatestVersion]\nVersion=2.4.4\nUrl=https://download.example/same\n", "text/plain"));
        // The slot has to be reached through the signal of a real QAction and not by a plain call
        // as above: having been asked is what makes a check without news show its dialog.
        QAction asking(nullptr);
        connect(&asking, &QAction::triggered, window.window, &MainWindow::checkUpdates);
        asking.trigger();
        const QPointer<UpdaterWidget> asked = window->updaterWidget();
        QTRY_VERIFY(asked->isVisible());
        QCOMPARE(asked->findChild<QLabel*>()->text(), QStringLiteral("You are already have the latest version"));
    }

    void windowTitle()
    {
        MainWindowUnderTest window;
        const QStringList captions{ "X", "Y", "P-Q", "Z" };
        for (const QString& caption : captions) {
            // The title is built from the caption each time, not from the title before it: after
            // "X" comes "Y - Lirunda". A hyphen within a caption, as in "P-Q", must not be taken
            // for the one before the program's name. The event loop does not run between these
            // calls, so no tab can set a title of its own meanwhile.
            QVERIFY(QMetaObject::invokeMethod(window.window, "changeWindowTitle", Q_ARG(QString, caption)));
            QCOMPARE(window->windowTitle(), caption + QStringLiteral(" - Lirunda"));
        }

        // Any tab's new title is shown, a tab change shows the current one's.
        QTRY_COMPARE(window.tabs()->count(), 1);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Title of / - Lirunda"));
        m_service.route(QStringLiteral("/late"), FakeResponse::ok("<html><head><title>Late</title></head></html>").delayed(300));
        BrowserWidget* first = window.current();
        window->openWebTab(m_service.url(QStringLiteral("/second")));
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Title of /second - Lirunda"));
        // The first tab is in the background here, yet its new title goes to the window.
        first->setUrl(m_service.url(QStringLiteral("/late")));
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Late - Lirunda"));
        // The second tab is current already, and choosing it again would change nothing. Going to
        // the first and back makes a real tab change, which replaces the title left by the
        // background tab.
        window.tabs()->setCurrentIndex(0);
        window.tabs()->setCurrentIndex(1);
        QCOMPARE(window->windowTitle(), QStringLiteral("Title of /second - Lirunda"));
    }

    void languageChange()
    {
        // The translation must be in place before the language is chosen in the settings.
        QVERIFY(testsupport::installTestTranslation(QStringLiteral("Lirunda_xx")));
        MainWindowUnderTest window;
        QTRY_COMPARE(window.tabs()->count(), 1);
        LirundaApplication::settings()->setLanguage(QStringLiteral("xx"));
        // The existing window changes its texts without being made anew, and not necessarily
        // within the call, so the first text is waited for. The others are expected to have
        // changed along with it.
        QTRY_COMPARE(window->operationsDock()->windowTitle(), QStringLiteral("Vorgänge"));
        QCOMPARE(window.action("actionViewOperationsPanel")->text(), QStringLiteral("Vorgänge"));
        QCOMPARE(window.menu("menuFile")->title(), QStringLiteral("Datei"));
        QCOMPARE(window.documentToolBar()->windowTitle(), QStringLiteral("Werkzeugleiste"));
        // This action belongs to the tab, so the change has to reach the tabs as well as the
        // window itself.
        QCOMPARE(window.find<QAction>("actionBack")->text(), QStringLiteral("Zurück"));

        // An empty language brings back the texts of the source code. The settings belong to the
        // whole program, so the choice is undone, and waited for, before the translation is taken
        // away.
        LirundaApplication::settings()->setLanguage(QString());
        QTRY_COMPARE(window->operationsDock()->windowTitle(), QStringLiteral("Operations panel"));
        testsupport::removeTranslations();
    }
};

LIRUNDA_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
