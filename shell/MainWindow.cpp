/*
 * Builds the window around its tab widget, puts off the costly start and swaps bars and menus as
 * tabs change. The start delay, the first frame and the workstation hash each set a flag, and
 * openStartWhenDue() checks them all before it opens the first tab. handleTabChange() hands the
 * window's status bar, tool bar and menus from one tab to the next. The operations dock and its
 * View action follow each other through signals. Geometry and layout are read at the end of
 * construction and written in the destructor, while the bars and the dock still exist.
 */
#include "shell/MainWindow.h"

#include "ui_MainWindow.h"

#include "core/LirundaApplication.h"
#include "core/LirundaSettings.h"
#include "network/CloudSettingsInternal.h"
#include "network/HardwareHash.h"
#include "network/NetworkAccessManagerEx.h"
#include "network/ProxyAuthDialog.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/LongTimeOperationManager.h"
#include "operations/OrderDesk.h"
#include "operations/TitleBarWidget.h"
#include "shell/BrowserWidget.h"
#include "shell/ClearLocalData.h"
#include "shell/TabWidgetEx.h"
#include "shell/UpdaterWidget.h"

#include <QAuthenticator>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFutureWatcher>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <QtConcurrent>

#include <algorithm>

namespace {

// The first tab opens no sooner than this after construction, even when the frame and the hash
// come earlier.
const int startDelayMs = 500;
// A window that is shown where nothing can see it (minimised, on another
// desktop) gets no first frame: after this long it goes on as if it had.
const int unseenStartDelayMs = 3000;
// How long the first tab, otherwise due, waits for the workstation hash (its
// tools have 2.5 s): past that it opens, and its requests go without the hash
// until it is known.
const int workstationHashWaitMs = 3000;
// Saved with the dock and tool bar layout. restoreState() refuses a state of another version, so a
// new number discards the layouts users have saved.
const int stateVersion = 1;
const QString windowGroup = QStringLiteral("Main window");
const QString geometryKey = QStringLiteral("geometry");
const QString stateKey = QStringLiteral("state");

} // namespace

// Members are initialised in the order of their declaration, not of this list: m_operationsTree
// must stay declared before m_operationManager, whose constructor takes it.
MainWindow::MainWindow(QNetworkAccessManager* networkManager, UrlArray startUrls, QWidget* parent)
    : QMainWindow(parent)
    , m_networkManager(networkManager)
    , m_tabWidget(new TabWidgetEx(this))
    , ui(new Ui::MainWindow)
    , m_operationsTree(new QTreeWidget(this))
    , m_operationManager(new LongTimeOperationManager(m_operationsTree, this))
    , m_startUrls(startUrls)
{
    ui->setupUi(this);
    m_orderDesk = new OrderDesk(m_operationManager, this);

    setWindowTitle(QCoreApplication::applicationName());
    // An accepted close deletes the window, so it has to be made with new, and a plain pointer to
    // it dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(m_tabWidget);

    connect(m_tabWidget, &TabWidgetEx::openNewTabClicked, this, &MainWindow::openStartPage);
    if (m_networkManager) {
        // Direct: the credentials written before the slot returns are the
        // ones the request goes on with.
        connect(m_networkManager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                &MainWindow::handleProxyAuthRequest, Qt::DirectConnection);
    }
    connect(ui->actionHomePage, &QAction::triggered, this, &MainWindow::openStartPage);
    connect(ui->actionClearSavedData, &QAction::triggered, this, &MainWindow::showClearPrivateDataDialog);
    connect(ui->actionSettings, &QAction::triggered, this, &MainWindow::showSettingsDialog);
    connect(ui->actionHelpContents, &QAction::triggered, this, &MainWindow::openHelpContents);
    connect(ui->actionLicenseAgreement, &QAction::triggered, this, &MainWindow::showLicenseAgreement);
    connect(ui->actionUserManual, &QAction::triggered, this, &MainWindow::showUserManualDialog);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::showAboutDialog);
    connect(ui->actionViewCart, &QAction::triggered, this, &MainWindow::openShoppingCart);
    connect(ui->actionFavorites, &QAction::triggered, this, &MainWindow::openFavorites);
    connect(ui->actionReportProblem, &QAction::triggered, this, &MainWindow::reportProblem);

    initMenus();
    // Takes the entry out of the menu only; the action and its connection stay.
    ui->menuHelp->removeAction(ui->actionHelpContents);

    connect(m_tabWidget, &QTabWidget::currentChanged, this, &MainWindow::handleTabChange);

    // The thin bar across the top in full screen: one button that shows and
    // hides the document tool bar.
    auto* expander = new QToolButton;
    expander->setDefaultAction(ui->actionExpandTop);
    expander->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->toolBarExpander->addWidget(expander);
    ui->toolBarExpander->hide();
    connect(ui->actionExpandTop, &QAction::toggled, ui->toolBarDocument, &QWidget::setVisible);

    // Creates m_operationsDock and m_titleBar. The connections below, loadSettings() and
    // retranslate() use the dock, so they have to come later.
    initLongOperationsDockWidget();

    connect(ui->actionViewOperationsPanel, &QAction::triggered, m_operationsDock, &QWidget::setVisible);
    // The dock shows before the row is added.
    connect(m_orderDesk, &OrderDesk::operationItemReady, m_operationsDock, &QWidget::show);
    connect(m_orderDesk, &OrderDesk::operationItemReady, m_operationManager,
            &LongTimeOperationManager::addLongTimeOperation);
    connect(ui->actionFullScreen, &QAction::toggled, this, &MainWindow::toggleFullScreen);

    loadSettings();
    retranslate(false);

    // setChecked() emits toggled() but not triggered(). The action can therefore follow the dock
    // without driving it back, and only a triggered action reaches the cloud settings, not a dock
    // shown for a new operation.
    connect(m_operationsDock, &QDockWidget::visibilityChanged, ui->actionViewOperationsPanel, &QAction::setChecked);
    if (CloudSettingsInternal* cloud = LirundaApplication::cloud())
        connect(ui->actionViewOperationsPanel, &QAction::triggered, cloud, &CloudSettingsInternal::setOpPanelIsVisible);

    // The icon and the first tab (a web page, the costliest thing the window
    // makes) wait for the window's first frame; the tab a turn more, so that
    // what others start with the frame is under way. The tab's requests
    // carry the workstation hash of the window's network manager, computed
    // since the program started: the tab waits for it too, for a while, so
    // that its first requests carry it.
    connect(this, &MainWindow::firstFrameShown, this, &MainWindow::setMainWindowIcon);
    connect(this, &MainWindow::firstFrameShown, this, &MainWindow::openStartWhenDue, Qt::QueuedConnection);
    QTimer::singleShot(startDelayMs, this, [this] {
        m_startDelayPassed = true;
        openStartWhenDue();
    });
    auto* stamping = qobject_cast<NetworkAccessManagerEx*>(m_networkManager);
    // With neither a stamping manager nor an application hasher the flag keeps its initial true,
    // and the start does not wait for a hash. The flag is lowered before whenReady(), so that a
    // callback run at once would not be overwritten.
    if (HardwareHash* hash = stamping ? stamping->workstationHash() : LirundaApplication::hardwareHasher()) {
        m_workstationHashKnown = false;
        hash->whenReady(this, [this] {
            m_workstationHashKnown = true;
            openStartWhenDue();
        });
    }
    QTimer::singleShot(unseenStartDelayMs, this, &MainWindow::reachFirstFrame);

    ui->menuHelp->removeAction(ui->actionCheckUpdate);
}

MainWindow::~MainWindow()
{
    // Signals sent while the parts below are deleted must not reach slots of a window that is half
    // gone.
    disconnect(m_orderDesk, nullptr, this, nullptr);
    disconnect(m_operationsDock, nullptr, this, nullptr);
    // The tabs go below; the window no longer follows them.
    disconnect(m_tabWidget, nullptr, this, nullptr);
    // saveState() records the tool bars and docks that exist, so this comes before the dock is
    // deleted.
    saveSettings();

    // Users go before what they use: the desk was given the manager, and the manager the tree. A
    // deleted child leaves its parent's list, so the base destructor does not delete it again. The
    // widgets and actions of the form are still left to that destructor.
    delete m_orderDesk;
    delete m_operationManager;
    delete m_operationsTree;
    delete m_tabWidget;
    delete m_operationsDock;
    delete ui;
}

void MainWindow::setMainWindowIcon()
{
    auto* decoding = new QFutureWatcher<QList<QImage>>(this);
    // Connected before setFuture(), so that a quick finish is not missed. The watcher is a child
    // of the window: if the window goes first, this handler does not run, and the pool job uses
    // nothing of the window.
    connect(decoding, &QFutureWatcher<QList<QImage>>::finished, this, [this, decoding] {
        QIcon icon;
        // Pixmaps belong to the GUI thread, so the pool thread delivers images and they are
        // converted here. A size that failed to load gives a null pixmap, which QIcon ignores.
        for (const QImage& image : decoding->result())
            icon.addPixmap(QPixmap::fromImage(image));
        setWindowIcon(icon);
        decoding->deleteLater();
    });
    decoding->setFuture(QtConcurrent::run([] {
        QList<QImage> images;
        for (const char* size : { "16", "32", "48", "256", "512" })
            images.append(QImage(QStringLiteral(":/MainIcon/%1.png").arg(QLatin1String(size))));
        return images;
    }));
}

void MainWindow::openStartWhenDue()
{
    if (m_startOpened || !m_startDelayPassed || !m_firstFrameShown)
        return;
    // The hash wait is counted from the moment the other two conditions hold, not from
    // construction. With the delay over at 500 ms and the first frame at 800 ms, the tab opens at
    // about 3800 ms at the latest. m_hashWaitStarted keeps repeated calls from starting a second
    // timer.
    if (!m_workstationHashKnown && !m_hashWaitOver) {
        if (!m_hashWaitStarted) {
            m_hashWaitStarted = true;
            QTimer::singleShot(workstationHashWaitMs, this, [this] {
                m_hashWaitOver = true;
                openStartWhenDue();
            });
        }
        return;
    }
    // Set before anything opens, so that a call arriving meanwhile returns at the first check.
    m_startOpened = true;
    if (m_startUrls.isValid())
        openStartDocument();
    else
        openStartPage();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The native window handle exists by the time of the show event, but not necessarily in the
    // constructor. Installing the same filter again on a later show does not double it.
    if (!m_firstFrameShown && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // An expose event also comes when a window stops being visible, hence the isExposed() check.
    if (event->type() == QEvent::Expose && !m_firstFrameShown && windowHandle() == watched
        && windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        // The expose is painted and flushed when its handling returns.
        QMetaObject::invokeMethod(this, &MainWindow::reachFirstFrame, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::reachFirstFrame()
{
    // Both the expose and the 3000 ms timer lead here; whichever comes second finds the flag set,
    // and the signal is not sent twice.
    if (m_firstFrameShown)
        return;
    m_firstFrameShown = true;
    emit firstFrameShown();
}

void MainWindow::initMenus()
{
    initMenuFile();
    ui->menuView->hide();
    ui->menuNavigation->hide();
    // clear() deletes the separators, which the menu owns, but only detaches the form's actions,
    // which belong to the window and can be added again.
    ui->menuNavigation->clear();
    ui->menuView->clear();
    reconstructMenuViewBase();
    addDocumentItemsInMenuView();
}

void MainWindow::initMenuFile()
{
    ui->menuFile->hide();
    ui->menuFile->clear();
    ui->menuFile->addAction(ui->actionHomePage);
    ui->menuFile->addSeparator();
    ui->menuFile->addAction(ui->actionClearSavedData);
    ui->menuFile->addAction(ui->actionSettings);
    ui->menuFile->addSeparator();
    ui->menuFile->addAction(ui->actionExit);
}

// Appends without clearing, so the caller empties the menu first. After a tab change these entries
// follow those of the tab.
void MainWindow::reconstructMenuViewBase()
{
    ui->menuView->addAction(ui->actionViewOperationsPanel);
    ui->menuView->addAction(ui->actionFavorites);
    ui->menuView->addSeparator();
    ui->menuView->addAction(ui->actionFullScreen);
}

// After reconstructMenuViewBase() the menu ends up as operations panel, separator, full screen,
// separator, add to favorites, remove from favorites, favorites.
void MainWindow::addDocumentItemsInMenuView()
{
    ui->menuView->addSeparator();
    ui->menuView->addAction(ui->actionAddToFavorites);
    ui->menuView->addAction(ui->actionRemoveFromFavorites);
    // Adding it again moves it to the end.
    ui->menuView->addAction(ui->actionFavorites);
}

void MainWindow::initLongOperationsDockWidget()
{
    m_operationsDock = new QDockWidget(this);
    // saveState() and restoreState() find the dock by this name; another name would lose its saved
    // place.
    m_operationsDock->setObjectName(QStringLiteral("Long-time operations panel"));
    m_operationsDock->hide();
    m_operationsDock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    // customContextMenuRequested() is emitted only under this policy.
    m_operationsDock->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_operationsDock, &QWidget::customContextMenuRequested, this, &MainWindow::showLongOperationsContextMenu);

    m_titleBar = new TitleBarWidget(m_operationsDock);
    m_operationsDock->setTitleBarWidget(m_titleBar);
    connect(m_titleBar, &TitleBarWidget::clearSuccess, m_operationManager,
            &LongTimeOperationManager::clearSuccessfulOperations);
    connect(m_titleBar, &TitleBarWidget::clearFinished, m_operationManager,
            &LongTimeOperationManager::clearFinishedOperations);
    connect(m_titleBar, &TitleBarWidget::closePanel, this, &MainWindow::closeLongOperationsDockWidget);

    m_operationsDock->setWidget(m_operationsTree);
}

void MainWindow::handleTabChange(int i)
{
    // The status bar shown so far goes back to its tab, out of the window.
    if (auto* previous = qobject_cast<BrowserWidget*>(m_statusBarTab.data())) {
        // QMainWindow::setStatusBar() deletes the bar it replaces, so the old tab's bar has to
        // leave the window first or that tab would lose it. A tab already taken out of the tab
        // widget does not get its bar back.
        QStatusBar* bar = previous->getStatusBar();
        if (m_tabWidget->indexOf(previous) != -1 && bar && bar->parentWidget() == this)
            bar->setParent(previous);
    }

    // An index of -1 means that no tab is left. The tool bar keeps only the full screen action and
    // stays visible in full screen, where the menu bar is hidden, to leave a way out.
    if (i < 0) {
        ui->toolBarDocument->hide();
        ui->toolBarDocument->clear();
        ui->toolBarDocument->addAction(ui->actionFullScreen);
        if (ui->actionFullScreen->isChecked())
            ui->toolBarDocument->show();
        m_statusBarTab = nullptr;
        initMenus();
        return;
    }

    // A sole tab gets no close button.
    if (i == 0 && m_tabWidget->count() == 1) {
        m_tabWidget->setTabsClosable(false);
        if (!ui->toolBarDocument->isVisible())
            ui->toolBarDocument->show();
    } else {
        m_tabWidget->setTabsClosable(true);
    }

    changeWindowTitle(m_tabWidget->tabText(i));

    if (auto* tab = qobject_cast<BrowserWidget*>(m_tabWidget->widget(i))) {
        if (QStatusBar* bar = tab->getStatusBar()) {
            setStatusBar(bar);
            // In full screen the window shows no status bar.
            bar->setVisible(!ui->actionFullScreen->isChecked());
        }

        // isHidden() tells whether the bar itself was hidden, while isVisible() is also false as
        // long as the window is not shown. The bar's state thus survives a tab change before the
        // window appears.
        const bool toolBarShown = !ui->toolBarDocument->isHidden();
        ui->toolBarDocument->hide();
        ui->toolBarDocument->clear();
        tab->populateToolBar(ui->toolBarDocument);
        ui->toolBarDocument->addSeparator();
        ui->toolBarDocument->addAction(ui->actionFullScreen);
        ui->toolBarDocument->setVisible(toolBarShown);

        ui->menuNavigation->hide();
        ui->menuNavigation->clear();
        tab->populateMenuNavigation(ui->menuNavigation);
        ui->menuView->hide();
        ui->menuView->clear();
        tab->populateMenuView(ui->menuView);
        reconstructMenuViewBase();
    }

    m_statusBarTab = m_tabWidget->currentWidget();
}

void MainWindow::toggleFullScreen(bool isToggled)
{
    if (isToggled) {
        // Only the full screen bit changes, so a window that was maximised is maximised again
        // afterwards.
        setWindowState(windowState() | Qt::WindowFullScreen);
        ui->toolBarDocument->setVisible(ui->actionExpandTop->isChecked());
        // The thin expander bar is the first row, the document tool bar the
        // row below it.
        addToolBar(Qt::TopToolBarArea, ui->toolBarExpander);
        addToolBarBreak(Qt::TopToolBarArea);
        addToolBar(Qt::TopToolBarArea, ui->toolBarDocument);
    } else {
        if (ui->toolBarDocument->isHidden())
            ui->toolBarDocument->show();
        setWindowState(windowState() & ~Qt::WindowFullScreen);
    }
    ui->toolBarExpander->setVisible(isToggled);
    // statusBar() makes an empty bar when the window has none, so the result is not null even
    // without a tab.
    statusBar()->setVisible(!isToggled);
    ui->menubar->setVisible(!isToggled);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // These keys only leave full screen here. Toggling the action, not the window state, lets
    // toggleFullScreen() bring all the bars back.
    if ((event->key() == Qt::Key_F11 || event->key() == Qt::Key_Escape) && ui->actionFullScreen->isChecked())
        ui->actionFullScreen->toggle();
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Together with WA_DeleteOnClose this leads to the destructor, which saves the geometry and
    // layout.
    event->accept();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The form's texts come first: retranslate() copies the dock's title from an action that
        // has just been translated.
        ui->retranslateUi(this);
        retranslate(true);
    }
}

void MainWindow::retranslate(bool full)
{
    m_operationsDock->setWindowTitle(ui->actionViewOperationsPanel->text());
    if (full) {
        m_operationManager->retranslate();
        m_operationManager->decorateTreeWidget(true);
    }
}

void MainWindow::showLongOperationsContextMenu(const QPoint& pos)
{
    const QPointer<QMenu> menu = new QMenu(this);
    m_operationManager->populateContextMenu(menu, m_titleBar->clearSelectedOperation());
    menu->addSeparator();
    menu->addActions(m_titleBar->actions());

    const QList<QAction*> actions = menu->actions();
    // A menu with nothing but separators or hidden actions is not opened.
    const bool offersSomething = std::any_of(actions.cbegin(), actions.cend(), [](const QAction* action) {
        return action->isVisible() && !action->isSeparator();
    });
    if (offersSomething)
        menu->exec(m_operationsDock->mapToGlobal(pos));
    // The window, and the menu with it, may have gone meanwhile.
    delete menu.data();
}

void MainWindow::closeLongOperationsDockWidget()
{
    // Triggering the action, rather than hiding the dock, also passes the new visibility to the
    // cloud settings.
    ui->actionViewOperationsPanel->trigger();
}

void MainWindow::applySyncState(bool isSyncEnabled)
{
    LirundaSettings* settings = LirundaApplication::settings();
    if (!isSyncEnabled || !settings)
        return;
    const bool stored = settings->operationsPanelIsVisible();
    // isVisibleTo() ignores whether the window itself is shown, so a hidden window does not count
    // as a closed dock. setVisible() does not trigger the action, so the value just read is not
    // sent back as a user's choice.
    if (stored != m_operationsDock->isVisibleTo(this))
        m_operationsDock->setVisible(stored);
}

void MainWindow::loadSettings()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                    QCoreApplication::applicationName());
    // The groups and keys must match those of saveSettings().
    store.beginGroup(LirundaSettings::settingsPath());
    store.beginGroup(windowGroup);
    // On a first start the values are empty; both restore calls then return false and change
    // nothing.
    restoreGeometry(store.value(geometryKey).toByteArray());
    restoreState(store.value(stateKey).toByteArray(), stateVersion);
    store.endGroup();
    store.endGroup();

    // The dock is not given an area when it is made, so without a restored layout it would have
    // none.
    if (dockWidgetArea(m_operationsDock) == Qt::NoDockWidgetArea)
        addDockWidget(Qt::BottomDockWidgetArea, m_operationsDock);
    LirundaSettings* settings = LirundaApplication::settings();
    // The stored preference overrides the visibility that came with the restored layout; without
    // settings the dock stays hidden.
    m_operationsDock->setVisible(settings && settings->operationsPanelIsVisible());
}

void MainWindow::saveSettings()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                    QCoreApplication::applicationName());
    store.beginGroup(LirundaSettings::settingsPath());
    store.beginGroup(windowGroup);
    store.setValue(geometryKey, saveGeometry());
    store.setValue(stateKey, saveState(stateVersion));
    store.endGroup();
    store.endGroup();
}

void MainWindow::handleProxyAuthRequest(const QNetworkProxy& proxy, QAuthenticator* authenticator)
{
    // Host "proxy" and port 3128 give "proxy:3128".
    const QString caption = QString::fromLatin1("%1:%2").arg(proxy.hostName()).arg(proxy.port());
    // One dialog per demand, gone when it closes; the window may go while it
    // is open, and the dialog with it.
    const QPointer<ProxyAuthDialog> dialog = new ProxyAuthDialog(caption, authenticator, this);
    // exec() returns only when the dialog closes, which keeps the slot from returning before the
    // user has answered.
    dialog->exec();
    delete dialog.data();
}

void MainWindow::checkUpdates()
{
    // sender() is set only during a call through a signal: a menu action makes the check
    // interactive, a direct call or a timer does not.
    const bool interactive = qobject_cast<QAction*>(sender()) != nullptr;
    m_updaterWidget = new UpdaterWidget(this);
    m_updaterWidget->checkLatestVersion(interactive);
    connect(m_updaterWidget, &UpdaterWidget::notifyAboutNewUpdate, m_updaterWidget, &QWidget::show);
}

UpdaterWidget* MainWindow::updaterWidget() const
{
    return m_updaterWidget;
}

void MainWindow::showClearPrivateDataDialog()
{
    // The dialog is a child of the window, which may be deleted while exec() runs; the guarded
    // pointer is then null and the delete does nothing.
    const QPointer<ClearLocalData> dialog = new ClearLocalData(this);
    dialog->exec();
    delete dialog.data();
}
