#ifndef LIRUNDA_TESTS_SHELL_SUPPORT_H
#define LIRUNDA_TESTS_SHELL_SUPPORT_H

#include "shell/MainWindow.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class BrowserWidget;
class FakeService;
class OrderDesk;
class QAction;
class QMenu;
class QNetworkAccessManager;
class QToolBar;
class QWebFrame;
class QWebView;
class TabWidgetEx;
class WebPluginFactoryEx;

// A web tab's view of one of the client's internal pages ("/settings",
// "/about"), with plug-ins on and the factory that puts the settings and
// about pages into them. Needs the application's network manager.
class InternalPageView
{
public:
    InternalPageView();
    ~InternalPageView();

    // Loads lirunda://localhost<path>; true once the load has ended.
    bool open(const QString& path);
    QWebView* view() const { return m_view.get(); }
    // Saves a picture of the view into LIRUNDA_SCREENSHOT_DIR, when set.
    bool saveScreenshot(const QString& name) const;

private:
    std::unique_ptr<OrderDesk> m_desk;
    std::unique_ptr<WebPluginFactoryEx> m_factory;
    std::unique_ptr<QWebView> m_view;
};

// Every path of the service answers a page titled "Title of PATH" that
// shows its path.
void serveTitledPages(FakeService& service);

// One main window, shown, on the application's network manager unless
// another is given; closed (and so deleted) at the end.
class MainWindowUnderTest
{
public:
    explicit MainWindowUnderTest(const UrlArray& start = UrlArray(), QNetworkAccessManager* manager = nullptr);
    ~MainWindowUnderTest();

    MainWindow* operator->() const { return window; }
    TabWidgetEx* tabs() const;
    BrowserWidget* tab(int index) const;
    BrowserWidget* current() const;
    template <typename T>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    QAction* action(const char* name) const;
    QMenu* menu(const char* name) const;
    QToolBar* documentToolBar() const;

    QPointer<MainWindow> window;
};

// A named part of a dialog; a missing part ends the test run.
template <typename T>
T* part(QWidget* dialog, const char* name)
{
    T* child = dialog->findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no %s in %s", name, dialog->metaObject()->className());
    return child;
}

// Loads the address in the web tab; true once its view reports the load done.
bool loadAndWait(BrowserWidget& tab, const QUrl& url);
// A left click in the middle of the first element of the main frame that
// matches the selector; false when there is none.
bool clickElement(QWebView* view, const QString& selector);
// The middle of that element in the view, or (-1, -1).
QPoint elementCentre(QWebView* view, const QString& selector);

// Calls act, from inside its own event loop, with the first modal dialog
// (or popup menu) that is open from now on; gives up after 20 s.
void whenModalShows(std::function<void(QWidget*)> act);
void whenPopupShows(std::function<void(QMenu*)> act);

// The texts of a menu's actions in order, a separator as "|".
QStringList menuTexts(const QMenu* menu);

#endif
