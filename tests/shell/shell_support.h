#ifndef LIRUNDA_TESTS_SHELL_SUPPORT_H
#define LIRUNDA_TESTS_SHELL_SUPPORT_H

#include <QString>
#include <QWidget>

#include <memory>

class OrderDesk;
class QWebView;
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

// A named part of a dialog; a missing part ends the test run.
template <typename T>
T* part(QWidget* dialog, const char* name)
{
    T* child = dialog->findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no %s in %s", name, dialog->metaObject()->className());
    return child;
}

#endif
