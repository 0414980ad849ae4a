#ifndef LIRUNDA_SHELL_MAINWINDOW_H
#define LIRUNDA_SHELL_MAINWINDOW_H

#include "core/UrlArray.h"

#include <QMainWindow>

class OrderDesk;
class QDockWidget;
class QNetworkAccessManager;
class QTabWidget;
class QWebView;
class WebPluginFactoryEx;

// The browser main window: web tabs on the portal and the operations dock.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(QNetworkAccessManager* networkManager, UrlArray startUrls, QWidget* parent = nullptr);

    void setStartDocument(const UrlArray& urls);

    QTabWidget* tabWidget() const { return m_tabs; }
    QDockWidget* operationsDock() const { return m_operationsDock; }

public slots:
    void openStartDocument();
    void openStartPage();
    void handleLinkClickedInNewTab(UrlArray url);
    void applySyncState(bool isSyncEnabled);
    void checkUpdates();
    QWebView* openWebTab(const QUrl& url);
    // Selects the tab that shows the licence page, or opens it in a new one.
    void showLicenseAgreement();

private slots:
    void openStartUrlsOrHomePage();

private:
    QWebView* addWebTab(const QUrl& url);
    // Opens each URL in a new tab; the last one becomes the current tab.
    void openWebTabs(const QList<QUrl>& urls);

    QNetworkAccessManager* m_networkManager;
    UrlArray m_startUrls;
    QTabWidget* m_tabs;
    QDockWidget* m_operationsDock;
    OrderDesk* m_orderDesk;
    WebPluginFactoryEx* m_pluginFactory;
};

#endif
