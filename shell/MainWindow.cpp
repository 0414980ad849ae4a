#include "shell/MainWindow.h"

#include "core/Constants.h"
#include "core/LirundaApplication.h"
#include "core/LirundaSettings.h"
#include "core/ServiceConfiguration.h"
#include "network/WebPageEx.h"
#include "operations/OrderDesk.h"
#include "service/WebPluginFactoryEx.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QTabWidget>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>

MainWindow::MainWindow(QNetworkAccessManager* networkManager, UrlArray startUrls, QWidget* parent)
    : QMainWindow(parent)
    , m_networkManager(networkManager)
    , m_startUrls(startUrls)
    , m_tabs(new QTabWidget(this))
    , m_operationsDock(new QDockWidget(tr("Operations"), this))
    , m_orderDesk(new OrderDesk(nullptr, this))
    , m_pluginFactory(new WebPluginFactoryEx(m_orderDesk, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QCoreApplication::applicationName());
    resize(1024, 768);

    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, [this](int index) {
        QWidget* tab = m_tabs->widget(index);
        m_tabs->removeTab(index);
        tab->deleteLater();
    });
    setCentralWidget(m_tabs);

    m_operationsDock->setObjectName(QStringLiteral("operationsDock"));
    addDockWidget(Qt::BottomDockWidgetArea, m_operationsDock);
    LirundaSettings* settings = LirundaApplication::settings();
    m_operationsDock->setVisible(settings && settings->operationsPanelIsVisible());

    QTimer::singleShot(500, this, SLOT(openStartUrlsOrHomePage()));
}

void MainWindow::setStartDocument(const UrlArray& urls)
{
    m_startUrls = urls;
}

void MainWindow::openStartUrlsOrHomePage()
{
    if (m_startUrls.isValid())
        openStartDocument();
    else
        openStartPage();
}

void MainWindow::openStartDocument()
{
    UrlArray usable;
    m_startUrls.getValid(usable);
    openWebTabs(usable.urls);
}

void MainWindow::openStartPage()
{
    openWebTab(ServiceConfiguration::instance().homePageUrl());
}

void MainWindow::handleLinkClickedInNewTab(UrlArray url)
{
    UrlArray usable;
    url.getValid(usable);
    openWebTabs(usable.urls);
}

void MainWindow::applySyncState(bool isSyncEnabled)
{
    if (!isSyncEnabled)
        return;
    LirundaSettings* settings = LirundaApplication::settings();
    if (!settings)
        return;
    const bool visible = settings->operationsPanelIsVisible();
    if (m_operationsDock->isVisibleTo(this) != visible)
        m_operationsDock->setVisible(visible);
}

void MainWindow::checkUpdates()
{
}

void MainWindow::showLicenseAgreement()
{
    QUrl license;
    license.setScheme(defaultSettings::lirundaProtocol);
    license.setHost(defaultSettings::liruHost);
    license.setPath(defaultSettings::liruLicense);
    for (int i = 0; i < m_tabs->count(); ++i) {
        const auto* view = qobject_cast<QWebView*>(m_tabs->widget(i));
        if (!view)
            continue;
        // A tab still loading has no address yet but the one it asked for.
        const QUrl shown = view->url().isEmpty() ? view->page()->mainFrame()->requestedUrl() : view->url();
        if (shown == license) {
            m_tabs->setCurrentIndex(i);
            return;
        }
    }
    openWebTab(license);
}

QWebView* MainWindow::openWebTab(const QUrl& url)
{
    QWebView* view = addWebTab(url);
    m_tabs->setCurrentWidget(view);
    return view;
}

void MainWindow::openWebTabs(const QList<QUrl>& urls)
{
    if (urls.size() <= 1) {
        if (!urls.isEmpty())
            openWebTab(urls.first());
        return;
    }
    // A shown tab widget lays its tab bar out again for every tab it gets,
    // and making each new tab current in turn costs as much again: the tabs
    // go in while the widget is hidden, and only the last becomes current.
    const bool hidden = m_tabs->isHidden();
    setUpdatesEnabled(false);
    m_tabs->hide();
    QWebView* last = nullptr;
    for (const QUrl& url : urls)
        last = addWebTab(url);
    m_tabs->setCurrentWidget(last);
    m_tabs->setHidden(hidden);
    setUpdatesEnabled(true);
    last->setFocus();
}

QWebView* MainWindow::addWebTab(const QUrl& url)
{
    auto* view = new QWebView;
    auto* page = new WebPageEx(m_networkManager, view);
    view->setPage(page);
    page->settings()->setAttribute(QWebSettings::PluginsEnabled, true);
    page->setPluginFactory(m_pluginFactory);
    connect(page, &WebPageEx::openUrlInNewTab, this, [this](const QUrl& link) {
        UrlArray urls;
        urls.urls.append(link);
        handleLinkClickedInNewTab(urls);
    });
    connect(page, &WebPageEx::openProxySettingsDialog, this, [this] {
        QUrl settings;
        settings.setScheme(defaultSettings::lirundaProtocol);
        settings.setHost(defaultSettings::liruHost);
        settings.setPath(defaultSettings::liruAllSettings);
        openWebTab(settings);
    });
    m_tabs->addTab(view, tr("Loading..."));
    connect(view, &QWebView::titleChanged, this, [this, view](const QString& title) {
        const int at = m_tabs->indexOf(view);
        if (at >= 0)
            m_tabs->setTabText(at, title);
    });
    view->load(url);
    return view;
}
