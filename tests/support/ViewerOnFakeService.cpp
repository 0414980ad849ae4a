#include "ViewerOnFakeService.h"

#include "FakeService.h"
#include "TestEnvironment.h"

#include "core/LirundaApplication.h"

#include "viewer/GraphicsViewPrivate.h"
#include "viewer/Navigator.h"

#include <QAction>
#include <QGraphicsPixmapItem>
#include <QGraphicsItemGroup>

namespace {

int documentsOpened = 0;

} // namespace

ViewerOnFakeService::ViewerOnFakeService(FakeService& service)
    : m_service(service)
{
}

ViewerOnFakeService::~ViewerOnFakeService()
{
    close();
}

bool ViewerOnFakeService::startService(FakeService& service)
{
    testsupport::trustTestCertificateAuthority();
    if (!service.start())
        return false;
    testsupport::writeServiceConfiguration(service.baseUrl());
    LirundaApplication::instance()->createNetworkAccessManager();
    return true;
}

DocumentWidget* ViewerOnFakeService::open(int pages, double sessionMinutes, int firstPage)
{
    close();
    const QString path = QStringLiteral("/doc/%1").arg(++documentsOpened);
    m_documents.push_back(std::make_unique<testsupport::FakeDocument>(m_service, path, pages));
    m_documents.back()->serve();

    m_viewer = new DocumentWidget(nullptr, documentUrl(), sessionMinutes, firstPage, pages, false, false, true);
    m_viewer->resize(900, 700);
    m_viewer->show();
    return m_viewer;
}

void ViewerOnFakeService::close()
{
    delete m_viewer;
}

QString ViewerOnFakeService::documentPath() const
{
    return document() ? document()->path() : QString();
}

QUrl ViewerOnFakeService::documentUrl() const
{
    return m_service.url(documentPath());
}

QUrl ViewerOnFakeService::nextDocumentUrl() const
{
    return m_service.url(QStringLiteral("/doc/%1").arg(documentsOpened + 1));
}

QAction* ViewerOnFakeService::action(const QString& name) const
{
    return child<QAction>(name);
}

GraphicsViewPrivate* ViewerOnFakeService::pageView() const
{
    return m_viewer->findChild<GraphicsViewPrivate*>();
}

Navigator* ViewerOnFakeService::navigator() const
{
    return m_viewer->findChild<Navigator*>();
}

int ViewerOnFakeService::currentPage() const
{
    return navigator()->current();
}

bool ViewerOnFakeService::showsPage() const
{
    GraphicsViewPrivate* view = pageView();
    // The highlights show exactly while a page is being viewed (also turned).
    return view && view->highlightGroup->isVisible() && !view->pageItem->pixmap().isNull();
}
