#include "ViewerOnFakeService.h"

#include "FakeService.h"
#include "PdfFixtures.h"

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
    , m_pdf(testsupport::onePagePdf())
{
}

ViewerOnFakeService::~ViewerOnFakeService()
{
    close();
}

DocumentWidget* ViewerOnFakeService::open(int pages, double sessionMinutes, int firstPage)
{
    close();
    m_document = ++documentsOpened;
    QByteArray sizes = "[";
    for (int page = 1; page <= pages; ++page) {
        sizes += (page > 1 ? ", " : "") + QByteArray("{Page: ") + QByteArray::number(page)
            + ", Size: {Width: 595, Height: 842}}";
    }
    m_service.route(documentPath() + QStringLiteral("/page/sizes"), FakeResponse::json(sizes + ']'));
    m_service.route(documentPath() + QStringLiteral("/page/*/display"), FakeResponse::ok(m_pdf, "application/pdf"));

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
    return QStringLiteral("/doc/%1").arg(m_document);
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
