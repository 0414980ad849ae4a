#include "viewer_support.h"

#include "TestEnvironment.h"

#include "core/LirundaApplication.h"
#include "network/NetworkAccessManagerEx.h"
#include "viewer/DocumentWidget.h"
#include "viewer/GraphicsViewPrivate.h"
#include "viewer/Navigator.h"
#include "viewer/Scaler.h"
#include "viewer/ThumbnailModel.h"

#include <QAction>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QListView>
#include <QStateMachine>
#include <QTest>

namespace viewertest {

Viewer::Viewer(DocumentWidget* widget)
    : widget(widget)
    , view(widget->findChild<GraphicsViewPrivate*>())
    , navigator(widget->findChild<Navigator*>())
    , scaler(widget->findChild<Scaler*>())
    , thumbnails(widget->findChild<ThumbnailModel*>())
    , graphicsView(widget->findChild<QGraphicsView*>(QStringLiteral("graphicsView")))
    , list(widget->findChild<QListView*>(QStringLiteral("listViewThumbnails")))
{
}

QAction* Viewer::action(const char* name) const
{
    return widget->findChild<QAction*>(QString::fromLatin1(name));
}

bool Viewer::isIn(QState* state) const
{
    return view->machine->configuration().contains(state);
}

QSizeF Viewer::shownSize() const
{
    // Its scale and, for a thumbnail standing in, its stretch; not the turn.
    return view->pageItem->mapRectToParent(view->pageItem->boundingRect()).size();
}

ViewerService::ViewerService()
{
    m_clock.start();
}

bool ViewerService::start()
{
    testsupport::trustTestCertificateAuthority();
    if (!m_service.start())
        return false;
    testsupport::writeServiceConfiguration(m_service.baseUrl());
    LirundaApplication::instance()->createNetworkAccessManager();
    auto* manager = qobject_cast<NetworkAccessManagerEx*>(LirundaApplication::networkAccessManager());
    if (!manager)
        return false;
    manager->setRequestObserver([this](QNetworkAccessManager::Operation, const QNetworkRequest& request) {
        m_requested.append({request.url().path(), QUrlQuery(request.url())});
        m_requestedAt.append(m_clock.elapsed());
    });
    return true;
}

testsupport::FakeDocument& ViewerService::newDocument(int pages)
{
    m_document = std::make_unique<testsupport::FakeDocument>(m_service, QStringLiteral("/doc/%1").arg(++m_documents), pages);
    m_document->serve();
    clearLog();
    return *m_document;
}

QUrl ViewerService::documentUrl() const
{
    return m_service.url(m_document->path());
}

QList<PageRequest> ViewerService::pageRequests() const
{
    QList<PageRequest> requests;
    const QString prefix = m_document->path() + QStringLiteral("/page/");
    for (int i = 0; i < m_requested.size(); ++i) {
        const auto& request = m_requested.at(i);
        if (!request.first.startsWith(prefix) || !request.first.endsWith(QStringLiteral("/display"))
            || !request.second.hasQueryItem(QStringLiteral("dpi")))
            continue;
        PageRequest page;
        page.page = request.first.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toInt();
        page.dpi = request.second.queryItemValue(QStringLiteral("dpi")).toDouble();
        page.madeAtMs = m_requestedAt.at(i);
        requests << page;
    }
    return requests;
}

QList<PageRequest> ViewerService::displayRequests() const
{
    QList<PageRequest> requests;
    for (const PageRequest& request : pageRequests()) {
        if (!request.thumbnail())
            requests << request;
    }
    return requests;
}

int ViewerService::pdfFetches(int page) const
{
    const QString path = m_document->path() + QStringLiteral("/page/%1/display").arg(page);
    int fetches = 0;
    for (const auto& request : m_requested)
        fetches += request.first == path && !request.second.hasQueryItem(QStringLiteral("dpi")) ? 1 : 0;
    return fetches;
}

QList<int> ViewerService::statisticsPosts() const
{
    QList<int> pages;
    const QString prefix = m_document->path() + QStringLiteral("/page/");
    for (const FakeRequest& request : m_service.requests()) {
        if (request.method == "POST" && request.path.startsWith(prefix)
            && request.path.endsWith(QStringLiteral("/display/statistics")))
            pages << request.path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toInt();
    }
    return pages;
}

QList<int> ViewerService::statisticsRequests() const
{
    QList<int> pages;
    const QString prefix = m_document->path() + QStringLiteral("/page/");
    for (const auto& request : m_requested) {
        if (request.first.startsWith(prefix) && request.first.endsWith(QStringLiteral("/display/statistics")))
            pages << request.first.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toInt();
    }
    return pages;
}

int ViewerService::sessionChecks() const
{
    return m_service.requestsTo(m_document->path() + QStringLiteral("/session/status")).size();
}

void ViewerService::clearLog()
{
    m_requested.clear();
    m_requestedAt.clear();
    m_service.clearRequests();
}

bool waitForPage(const Viewer& viewer, int page, double scale, int timeoutMs)
{
    return QTest::qWaitFor(
        [&viewer, page, scale] {
            // The image itself, not the thumbnail standing in for it, which
            // is shown enlarged several times.
            return viewer.navigator->current() == page && viewer.isIn(viewer.view->viewPageState)
                && qAbs(viewer.view->pageItem->scale() - scale) < 1e-6;
        },
        timeoutMs);
}

} // namespace viewertest
