#ifndef LIRUNDA_SHELL_MAINWINDOW_H
#define LIRUNDA_SHELL_MAINWINDOW_H

#include "core/UrlArray.h"

#include <QMainWindow>
#include <QPointer>

class LongTimeOperationManager;
class OrderDesk;
class QAuthenticator;
class QDockWidget;
class QNetworkAccessManager;
class QNetworkProxy;
class QTreeWidget;
class TabWidgetEx;
class TitleBarWidget;
class UpdaterWidget;
namespace Ui {
class MainWindow;
}

// The one window of the application: web tabs in the middle, four menus,
// the document tool bar of the current tab, the current tab's status bar
// and the operations dock. It owns the order desk and the plug-in factory
// that every tab gets, asks for proxy credentials, switches to and from
// full screen and keeps its geometry and dock layout.
//
// Its definitions are split by duty: MainWindow.cpp (construction, menus,
// tool bars, dock, full screen, settings, dialogs) and
// MainWindowNavigation.cpp (tabs, links, start documents, service and
// internal pages, window title).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(QNetworkAccessManager* networkManager, UrlArray startUrls, QWidget* parent = nullptr);
    ~MainWindow() override;

    void setStartDocument(const UrlArray& urls);

    TabWidgetEx* tabWidget() const { return m_tabWidget; }
    QDockWidget* operationsDock() const { return m_operationsDock; }
    OrderDesk* orderDesk() const { return m_orderDesk; }
    // The dialog of the last update check; null before the first.
    UpdaterWidget* updaterWidget() const;

signals:
    // The window's first frame is on screen (its first expose has been
    // painted and flushed), or it was made 3 s ago and has had none (shown
    // where nothing can see it). Work that can wait starts from here. Once.
    void firstFrameShown();

public slots:
    // MainWindowNavigation.cpp
    void openWebTab(const QUrl& url);
    void handleLinkClicked(QUrl url);
    void handleLinkClicked(UrlArray array);
    void handleLinkClickedInNewTab(QUrl url);
    void handleLinkClickedInNewTab(UrlArray url);
    void openStartDocument();
    void openStartPage();
    void openShoppingCart();
    void openFavorites();
    void showUserManualDialog();
    void showSettingsDialog();
    void showLicenseAgreement();
    void showAboutDialog();
    void openHelpContents();

    void handleTabChange(int i);
    void handleProxyAuthRequest(const QNetworkProxy& proxy, QAuthenticator* authenticator);
    void checkUpdates();
    void showClearPrivateDataDialog();

protected slots:
    void changeWindowTitle(const QString& title);
    void reportProblem();
    void toggleFullScreen(bool isToggled);
    void showLongOperationsContextMenu(const QPoint& pos);
    void closeLongOperationsDockWidget();
    void applySyncState(bool isSyncEnabled);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Decodes the icon's sizes on a pool thread and sets it when they are in.
    void setMainWindowIcon();
    // Opens the start documents or the start page once the start delay has
    // passed, the first frame is on screen and the workstation hash is known
    // (or waited for long enough), at most once.
    void openStartWhenDue();
    void reachFirstFrame();
    void initMenus();
    void initMenuFile();
    void reconstructMenuViewBase();
    void addDocumentItemsInMenuView();
    void initLongOperationsDockWidget();
    void loadSettings();
    void saveSettings();
    void retranslate(bool full);
    // Makes the tab that shows the address current, or opens it in a new one.
    void selectOrOpen(const QUrl& url);
    // Hands each usable (http or https) address of the list, in order, to open.
    void openEachUsable(const UrlArray& urls, void (MainWindow::*open)(QUrl));

    QNetworkAccessManager* m_networkManager;
    TabWidgetEx* m_tabWidget;
    QPointer<UpdaterWidget> m_updaterWidget;
    Ui::MainWindow* ui;
    // The tab whose status bar the window shows; tabs are deleted later
    // than they leave the tab widget.
    QPointer<QWidget> m_statusBarTab;
    QDockWidget* m_operationsDock = nullptr;
    TitleBarWidget* m_titleBar = nullptr;
    QTreeWidget* m_operationsTree;
    LongTimeOperationManager* m_operationManager;
    OrderDesk* m_orderDesk = nullptr;
    UrlArray m_startUrls;
    bool m_firstFrameShown = false;
    bool m_startDelayPassed = false;
    bool m_startOpened = false;
    bool m_workstationHashKnown = true;
    // The start waits no longer for the hash: its wait began, and ended.
    bool m_hashWaitStarted = false;
    bool m_hashWaitOver = false;
    // While a list of addresses opens: new tabs wait to become current.
    bool m_openingMany = false;
    QPointer<QWidget> m_lastOpened;
};

#endif
