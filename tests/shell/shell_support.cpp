#include "shell_support.h"

#include "FakeService.h"
#include "Screenshots.h"

#include "core/Constants.h"
#include "core/LirundaApplication.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/WebPageEx.h"
#include "operations/OrderDesk.h"
#include "service/WebPluginFactoryEx.h"
#include "shell/BrowserWidget.h"
#include "shell/MainWindow.h"
#include "shell/TabWidgetEx.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWebElement>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>

namespace {

const int watchIntervalMs = 10;
const int watchLimitMs = 20000;

// Polls for a widget from the event loop; runs act once it is there.
void whenPresent(std::function<QWidget*()> find, std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer deadline(watchLimitMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, find, act] {
        QWidget* widget = find();
        if (!widget && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (widget)
            act(widget);
    });
    timer->start(watchIntervalMs);
}

} // namespace

InternalPageView::InternalPageView()
    : m_desk(new OrderDesk(nullptr, nullptr))
    , m_factory(new WebPluginFactoryEx(m_desk.get(), nullptr))
    , m_view(new QWebView)
{
    auto* page = new WebPageEx(LirundaApplication::networkAccessManager(), m_view.get());
    m_view->setPage(page);
    page->settings()->setAttribute(QWebSettings::PluginsEnabled, true);
    page->setPluginFactory(m_factory.get());
    m_view->resize(800, 900);
    m_view->show();
}

InternalPageView::~InternalPageView()
{
    // The page and the widgets it embeds go before the factory.
    m_view.reset();
}

bool InternalPageView::open(const QString& path)
{
    QUrl address;
    address.setScheme(defaultSettings::lirundaProtocol);
    address.setHost(defaultSettings::liruHost);
    address.setPath(path);
    QSignalSpy finished(m_view.get(), &QWebView::loadFinished);
    m_view->load(address);
    // The engine reports an internal page as a failed load put right.
    return finished.wait(20000);
}

bool InternalPageView::saveScreenshot(const QString& name) const
{
    return testsupport::keepScreenshot(m_view.get(), name);
}

bool loadAndWait(BrowserWidget& tab, const QUrl& url)
{
    QSignalSpy finished(tab.webView(), &QWebView::loadFinished);
    tab.setUrl(url);
    return finished.wait(20000);
}

QPoint elementCentre(QWebView* view, const QString& selector)
{
    QWebFrame* frame = view->page()->mainFrame();
    // A page is laid out a moment after it has loaded.
    if (!QTest::qWaitFor([&] { return !frame->findFirstElement(selector).geometry().isEmpty(); }, 5000))
        return QPoint(-1, -1);
    return frame->findFirstElement(selector).geometry().center() - frame->scrollPosition();
}

bool clickElement(QWebView* view, const QString& selector)
{
    const QPoint at = elementCentre(view, selector);
    if (at.x() < 0)
        return false;
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

void whenModalShows(std::function<void(QWidget*)> act)
{
    whenPresent([] { return QApplication::activeModalWidget(); }, std::move(act));
}

void whenPopupShows(std::function<void(QMenu*)> act)
{
    whenPresent([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                [act](QWidget* widget) { act(static_cast<QMenu*>(widget)); });
}

QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    const QList<QAction*> actions = menu->actions();
    for (const QAction* action : actions) {
        if (action->isVisible())
            texts.append(action->isSeparator() ? QStringLiteral("|") : action->text());
    }
    return texts;
}

MainWindowUnderTest::MainWindowUnderTest(const UrlArray& start, QNetworkAccessManager* manager)
    : window(new MainWindow(manager ? manager : static_cast<QNetworkAccessManager*>(LirundaApplication::networkAccessManager()),
                            start))
{
    window->show();
}

MainWindowUnderTest::~MainWindowUnderTest()
{
    if (!window)
        return;
    window->close();
    // Closing deletes it.
    QTRY_VERIFY(window.isNull());
}

TabWidgetEx* MainWindowUnderTest::tabs() const
{
    return window->tabWidget();
}

BrowserWidget* MainWindowUnderTest::tab(int index) const
{
    return qobject_cast<BrowserWidget*>(tabs()->widget(index));
}

BrowserWidget* MainWindowUnderTest::current() const
{
    return qobject_cast<BrowserWidget*>(tabs()->currentWidget());
}

QAction* MainWindowUnderTest::action(const char* name) const
{
    return find<QAction>(name);
}

QMenu* MainWindowUnderTest::menu(const char* name) const
{
    return find<QMenu>(name);
}

QToolBar* MainWindowUnderTest::documentToolBar() const
{
    return find<QToolBar>("toolBarDocument");
}

void serveTitledPages(FakeService& service)
{
    service.route(QStringLiteral("*"), [](const FakeRequest& request) {
        return FakeResponse::ok("<html><head><title>Title of " + request.path.toUtf8() + "</title></head><body>"
                                + request.path.toUtf8() + "</body></html>");
    });
}
