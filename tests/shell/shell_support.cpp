#include "shell_support.h"

#include "core/Constants.h"
#include "core/LirundaApplication.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/WebPageEx.h"
#include "operations/OrderDesk.h"
#include "service/WebPluginFactoryEx.h"

#include <QSignalSpy>
#include <QUrl>
#include <QWebSettings>
#include <QWebView>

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
    const QString folder = qEnvironmentVariable("LIRUNDA_SCREENSHOT_DIR");
    return folder.isEmpty() || m_view->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
