// The viewer as a whole: construction and destruction, the hosting web tab,
// settings, the session check and the synchronisation state.
#include "viewer/DocumentWidget.h"

#include "ui_DocumentWidget.h"

#include "core/LirundaApplication.h"
#include "core/LirundaSettings.h"
#include "core/MemoryManager.h"
#include "network/CloudSettingsInternal.h"
#include "network/HttpAnswer.h"
#include "network/NetworkAccessManagerEx.h"
#include "service/DocumentBookmarks.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"
#include "shell/BrowserWidget.h"
#include "shell/BrowserWidgetGlobal.h"
#include "shell/TabWidgetEx.h"
#include "viewer/GraphicsViewPrivate.h"
#include "viewer/Navigator.h"
#include "viewer/Scaler.h"
#include "viewer/ThumbnailModel.h"
#include "viewer/ToolbarsManipulator.h"
#include "viewer/ViewerLimits.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmapCache>
#include <QSettings>
#include <QStandardItemModel>
#include <QStateMachine>
#include <QTabWidget>

#include <climits>
#include <cmath>

namespace {

// Minutes as milliseconds between session checks: nothing that is not a
// positive finite number, and no more than a timer holds.
double sessionPeriodOf(double minutes)
{
    if (!std::isfinite(minutes) || minutes <= 0)
        return 0;
    return qMin(minutes * 60000, double(INT_MAX));
}

QString splitterGroup()
{
    return QStringLiteral("Main window/Document/Splitter");
}

} // namespace

DocumentWidget::DocumentWidget(OrderDesk* desk, const QUrl& url, double sessionStatusQueryPeriodInMinutes,
                               int pageNumber, int pagesCount, bool printAllowed, bool copyAllowed,
                               bool orderAllowed, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DocumentWidget)
    , orderDesk(desk)
    , documentUrl(url)
    , pagesCount(qBound(0, pagesCount, viewerLimits::maxPagesCount))
    , orderAllowed(orderAllowed)
    , navigator(new Navigator(this, pageNumber, this->pagesCount))
    , scaler(new Scaler(this))
    , toolbarsManipulator(new ToolbarsManipulator(this))
    , thumbnailModel(new ThumbnailModel(url, this->pagesCount, this))
    , thumbnailTimer(new QTimer(this))
    , scaleTimer(new QTimer(this))
    , splitterTimer(new QTimer(this))
    , sessionPeriod(sessionPeriodOf(sessionStatusQueryPeriodInMinutes))
    , openedAtPage(pageNumber)
    , openedWithPages(pagesCount)
    // Over the viewer's window, never behind it.
    , bookmarksWaitBox(new QMessageBox(this))
    , cartWaitBox(new QMessageBox(this))
{
    // The registry's entry turns null by itself when the viewer goes.
    MemoryManager::instance()->registerMemoryUser(this);
    if (CloudSettingsInternal* cloud = LirundaApplication::cloud())
        syncApproved = cloud->isSynchronized();
    connect(BrowserWidgetGlobal::singleton(), &BrowserWidgetGlobal::widgetLoadingComplete, this,
            &DocumentWidget::browserHaveCompleteLoading);

    ui->setupUi(this);
    ui->toolBox->layout()->setSpacing(1);
    // Before the strip's own fill: a style sheet set on the tool box
    // restyles every widget in it, the strip included.
    ui->toolBox->setStyleSheet(QStringLiteral(
        "QToolBox {background-color: palette(window);}"
        "QToolBox::tab:selected {font: bold;background-color: palette(window);border: 1px solid gray;}"
        "QToolBox::tab:!selected {background-color: palette(window);border: 1px solid gray;}"));
    ui->actionRefreshPage->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    setAttribute(Qt::WA_DeleteOnClose);

    initBasicActions(printAllowed, copyAllowed);
    initNavigator();
    initScaler();
    initThumbnails();
    initGraphicsView();
    toolbarsManipulator->initToolbar();
    connect(thumbnailModel, &ThumbnailModel::outboxProcessError, this, &DocumentWidget::inboxThumbnailModelError);

    // Search, bookmarks, print, copy and cart actions are wired by their own setup functions below.
    initSearch();
    setupBookmarks();
    setupPrintCopy();
    setupCart();

    scaleTimer->setSingleShot(true);
    scaleTimer->setInterval(0);
    connect(scaleTimer, &QTimer::timeout, this, &DocumentWidget::updateScale);
    splitterTimer->setSingleShot(true);
    splitterTimer->setInterval(3000);
    connect(splitterTimer, &QTimer::timeout, this, &DocumentWidget::saveSplitterState);
    connect(ui->splitter, &QSplitter::splitterMoved, splitterTimer, qOverload<>(&QTimer::start));

    QPixmapCache::setCacheLimit(1024);
    QPixmapCache::clear();

    installEventFilter(this);
    ui->toolBox->installEventFilter(this);

    scaleMenu = new QMenu(this);
    retranslate();

    connect(ui->toolButtonHidePanel, &QToolButton::toggled, this, &DocumentWidget::showLeftSidePanel);
    connect(ui->toolBox, &QToolBox::currentChanged, this, &DocumentWidget::toolBoxIndexChanged);
    connect(ui->actionInvert, &QAction::toggled, this, &DocumentWidget::invertColor);
    connect(scaler->scaleStatesActions(), &QActionGroup::triggered, this, &DocumentWidget::acceptScaleButtonPushEvent);
    if (CloudSettingsInternal* cloud = LirundaApplication::cloud())
        connect(cloud, &CloudSettingsInternal::syncStateChanged, this, &DocumentWidget::applyGlobalSyncEvent);

    if (sessionPeriod > 0) {
        connect(&sessionTimer, &QTimer::timeout, this, &DocumentWidget::createSessionCheckRequest);
        sessionTimer.start(int(sessionPeriod));
    }

    QTimer::singleShot(0, this, &DocumentWidget::start);
}

DocumentWidget::~DocumentWidget()
{
    // A wait box may be open, its loop further up the stack (a reload or a
    // page's window.close() deletes the viewer meanwhile): the boxes go
    // first, while the form they and the event filter use is still there.
    delete bookmarksWaitBox;
    delete cartWaitBox;
    for (QObject* watched : std::initializer_list<QObject*> {
             this, ui->toolBox, ui->editZoom, ui->listViewThumbnails, ui->graphicsView, ui->graphicsView->viewport() })
        watched->removeEventFilter(this);

    // The bookmark and cart clients are released here, before anything else.
    releaseBookmarks();
    releaseCart();

    disconnect(this, nullptr, nullptr, nullptr);
    ownerTabWidget = nullptr;
    QPixmapCache::clear();

    navigator->disconnect();
    scaler->disconnect();
    thumbnailModel->disconnect();
    visibleThumbnails.clear();
    for (QTimer* timer : {thumbnailTimer, scaleTimer, splitterTimer}) {
        if (timer->isActive())
            timer->disconnect();
    }
    sessionTimer.stop();

    if (pageView) {
        if (pageView->machine->isRunning())
            pageView->machine->stop();
        pageView->disconnect();
        pageView->deleteLater();
    }
    releaseSearch();
    if (pageReply) {
        pageReply->signalEmmiter()->disconnect(this);
        pageReply->deleteLater();
    }
    scaleMenu->deleteLater();
    if (sessionReply) {
        sessionReply->signalEmmiter()->disconnect(this);
        sessionReply->abort();
        sessionReply->deleteLater();
        sessionReply = nullptr;
    }
    delete ui;
    ui = nullptr;
}

QUrl DocumentWidget::url() const
{
    return documentUrl;
}

void DocumentWidget::setUrl(const QUrl& url)
{
    if (url != documentUrl)
        documentUrl = url;
}

bool DocumentWidget::isPrintAllowed() const
{
    return ui->actionPrint->isEnabled();
}

bool DocumentWidget::isCopyAllowed() const
{
    return ui->actionCopy->isEnabled();
}

void DocumentWidget::reset()
{
    emit documentOpened(false);
    navigator->reset();
    thumbnailModel->resetModel();
    // The search text and results are emptied here.
    searchText.clear();
    searchModel->clear();

    emit closeDocument();
}

void DocumentWidget::setPagesCount(int pages)
{
    pagesCount = qBound(0, pages, viewerLimits::maxPagesCount);
}

void DocumentWidget::start()
{
    connect(this, &DocumentWidget::documentOpened, ui->lineEditSearch, &QWidget::setEnabled);
    connect(this, &DocumentWidget::documentOpened, ui->pushButtonSearch, &QWidget::setEnabled);
    if (!pageView->machine->isRunning())
        pageView->machine->start();
    loadSettings();
    navigator->setMax(pagesCount);
    navigator->emitFirstAccess();
    // The bookmark list is asked for here while synchronisation is on.
    if (syncApproved)
        bookmarks->queryBookmarksSuccess();

    emit documentOpened(true);
    showCustomStatus(QStringLiteral(" "));
}

// Settings.

void DocumentWidget::loadSettings()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                    QCoreApplication::applicationName());
    store.beginGroup(LirundaSettings::settingsPath());
    store.beginGroup(splitterGroup());
    const QByteArray state = store.value(QStringLiteral("State")).toByteArray();
    if (!state.isEmpty())
        ui->splitter->restoreState(state);

    LirundaSettings* settings = LirundaApplication::settings();
    ui->toolButtonHidePanel->setChecked(settings ? settings->leftSideDocPanelIsVisible() : true);
    ui->actionInvert->setChecked(settings ? settings->colorIsInverted() : false);

    scaler->setValue(1.0, true);
    const int button = settings ? settings->pushedScaleButton() : 0;
    if (button == 1)
        ui->actionZoomWidth->setChecked(true);
    else if (button == 2)
        ui->actionZoomPage->setChecked(true);

    const int subTab = settings ? settings->selectedDocSubTab() : 1;
    if (subTab != -1)
        ui->toolBox->setCurrentIndex(subTab);
}

void DocumentWidget::saveSplitterState()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                    QCoreApplication::applicationName());
    store.beginGroup(LirundaSettings::settingsPath());
    store.beginGroup(splitterGroup());
    store.setValue(QStringLiteral("State"), ui->splitter->saveState());
}

void DocumentWidget::acceptScaleButtonPushEvent(QAction* action)
{
    if (action == ui->actionZoomWidth)
        emit scaleButtonPushed(1);
    else if (action == ui->actionZoomPage)
        emit scaleButtonPushed(2);
    else
        emit scaleButtonPushed(0);
}

// Hosting tab.

BrowserWidget* DocumentWidget::getOwnerBrowser() const
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* browser = qobject_cast<BrowserWidget*>(ancestor))
            return browser;
    }
    return nullptr;
}

void DocumentWidget::setVisible(bool avisible)
{
    QWidget::setVisible(avisible);
    // Hiding touches no host: the page hides its objects while it goes,
    // and the tab and window around it may be going too.
    if (!avisible || ownerTabWidget)
        return;
    for (QObject* ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(ancestor)) {
            ownerTabWidget = tabs;
            connect(tabs, &QTabWidget::currentChanged, this, &DocumentWidget::handleTabChanged);
            break;
        }
    }
}

QTabWidget* DocumentWidget::getOwnerTabWidget() const
{
    if (auto* tabs = qobject_cast<QTabWidget*>(ownerTabWidget.data()))
        return tabs;
    BrowserWidget* browser = getOwnerBrowser();
    return browser ? qobject_cast<TabWidgetEx*>(browser->parentWidget()) : nullptr;
}

// The tab widget's current page is the web tab that holds the viewer.
bool DocumentWidget::isFocusedTab() const
{
    QTabWidget* tabs = getOwnerTabWidget();
    QWidget* current = tabs ? tabs->currentWidget() : nullptr;
    return current && (current == this || current->isAncestorOf(this));
}

void DocumentWidget::showCustomStatus(QString str)
{
    if (BrowserWidget* browser = getOwnerBrowser())
        browser->displayStatusBarMessage(str);
}

void DocumentWidget::handleTabChanged(int tab)
{
    Q_UNUSED(tab);
    if (!qobject_cast<QTabWidget*>(ownerTabWidget.data()))
        return;
    if (!isFocusedTab()) {
        requestCounterSnapshot = NetworkAccessManagerEx::requestCounter();
        // The bookmark and cart actions are refreshed here.
        refreshBookmarksControlState();
        refreshShoppingCartControlState();
        return;
    }
    // Back in front: other tabs may have changed the bookmarks or the cart
    // meanwhile, unless nothing at all was requested.
    if (requestCounterSnapshot && *requestCounterSnapshot == NetworkAccessManagerEx::requestCounter())
        return;
    // The bookmark and cart clients are reset and the bookmarks asked for again here.
    bookmarks->resetState(true);
    bookmarks->queryBookmarksSuccess();
    refreshBookmarksControlState();
    resetShoppingCart(true);
    refreshShoppingCartControlState();
}

void DocumentWidget::browserHaveCompleteLoading(BrowserWidget* widget)
{
    Q_UNUSED(widget);
}

// Session check.

void DocumentWidget::createSessionCheckRequest()
{
    if (sessionPeriod <= 0)
        return;
    sessionTimer.start(int(sessionPeriod));
    if (sessionReply) {
        checkSessionQueryReplyResult();
        return;
    }
    sessionReply = WebApiConstructor::sessionStatusQuery(url());
    if (!sessionReply)
        return;
    WebApiProtocolReply* emitter = sessionReply->signalEmmiter();
    connect(emitter, &WebApiProtocolReply::finished, this, &DocumentWidget::checkSessionQueryReplyResult);
    connect(emitter, qOverload<QNetworkReply::NetworkError>(&WebApiProtocolReply::error), this, &DocumentWidget::checkSessionQueryReplyResult);
}

void DocumentWidget::checkSessionQueryReplyResult()
{
    if (!sessionReply || !sessionReply->isFinished())
        return;
    QNetworkReply* network = sessionReply->originalReply();
    const int status = httpAnswer::statusCode(network);
    sessionReply->signalEmmiter()->disconnect(this);
    sessionReply->deleteLater();
    sessionReply = nullptr;
    if (status != 200)
        sessionQueryFailed();
    else if (BrowserWidget* browser = getOwnerBrowser())
        browser->confirmSession();
}

void DocumentWidget::sessionQueryFailed()
{
    // The reload replaces the page, and this viewer with it; the tab reloads
    // once until a check succeeds again.
    if (BrowserWidget* browser = getOwnerBrowser())
        browser->reloadForEndedSession();
}

void DocumentWidget::checkInboxReplyForPossibleSessionOutbox()
{
    QObject* from = sender();
    auto* network = qobject_cast<QNetworkReply*>(from);
    if (!network) {
        if (auto* api = qobject_cast<WebApiProtocolReply*>(from))
            network = api->originalReply();
    }
    if (network && network->isFinished()
        && network->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 403)
        createSessionCheckRequest();
}

void DocumentWidget::inboxThumbnailModelError(int pageNumber, QNetworkReply* reply)
{
    Q_UNUSED(pageNumber);
    if (reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 403)
        createSessionCheckRequest();
}

void DocumentWidget::applyGlobalSyncEvent(bool value)
{
    if (!orderAllowed)
        return;
    syncApproved = value;
    // The bookmark and cart clients follow the synchronisation state here.
    if (!value) {
        bookmarks->resetState(false);
        resetShoppingCart(false);
    } else {
        bookmarks->queryBookmarksSuccess();
    }
    refreshBookmarksControlState();
    refreshShoppingCartControlState();
}

// Keys and language.

void DocumentWidget::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+F opens the search panel here.
    const bool searchKey = event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_F;
    if (searchKey)
        showSearchPanel();
    QWidget::keyPressEvent(event);
    // Return reaches the viewer from its fields, which acted on it and let it
    // go on. Keys the viewer acted on end here: the portal page around it
    // would take Return as its own (following a link, which ends the viewer).
    if (searchKey || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

void DocumentWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        retranslate();
    }
}

void DocumentWidget::retranslate()
{
    scaleMenu->setTitle(tr("Scale"));
}
