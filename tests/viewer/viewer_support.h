#ifndef LIRUNDA_TESTS_VIEWER_SUPPORT_H
#define LIRUNDA_TESTS_VIEWER_SUPPORT_H

#include "FakeDocument.h"
#include "FakeService.h"

#include "viewer/DocumentWidget.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

class GraphicsViewPrivate;
class Navigator;
class QAction;
class QGraphicsView;
class QListView;
class QState;
class Scaler;
class ThumbnailModel;

namespace viewertest {

// The parts of a viewer a test drives and watches, found by their names
// and types among its children.
struct Viewer
{
    explicit Viewer(DocumentWidget* widget);

    QAction* action(const char* name) const;
    template<typename T> T* field(const char* name) const;
    // The state of the page view's machine within its result or changing group.
    bool isIn(QState* state) const;
    // The page item's picture as the view shows it: its pixel size times its scale.
    QSizeF shownSize() const;

    DocumentWidget* widget;
    GraphicsViewPrivate* view;
    Navigator* navigator;
    Scaler* scaler;
    ThumbnailModel* thumbnails;
    QGraphicsView* graphicsView;
    QListView* list;
};

// One request of a page image as the client made it.
struct PageRequest
{
    int page = 0;
    double dpi = 0;
    qint64 madeAtMs = 0; // on the service's clock (ViewerService::clockMs)
    bool thumbnail() const { return qFuzzyCompare(dpi, 28.8); }
};

// The service over https with the documents the tests open, and a log of
// the page-image and statistics requests the client makes.
class ViewerService
{
public:
    ViewerService();

    // Starts the service and points the client's configuration and network
    // manager at it.
    bool start();
    // A fresh document of that many pages (the network cache keeps what
    // another test fetched).
    testsupport::FakeDocument& newDocument(int pages);
    QUrl documentUrl() const;

    // Image requests of the current document, in order.
    QList<PageRequest> pageRequests() const;
    QList<PageRequest> displayRequests() const;
    // Fetches of a page's PDF the client handed to Qt (the page requests
    // themselves carry the resolution; the fetches beneath them do not).
    int pdfFetches(int page) const;
    // Statistics posts of the current document, by page, in order.
    QList<int> statisticsPosts() const;
    // The same as the client made them (before any of them reaches the service).
    QList<int> statisticsRequests() const;
    int sessionChecks() const;
    void clearLog();
    // Milliseconds since the service was made.
    qint64 clockMs() const { return m_clock.elapsed(); }

    FakeService& service() { return m_service; }

private:
    FakeService m_service { FakeService::Transport::Https };
    std::unique_ptr<testsupport::FakeDocument> m_document;
    int m_documents = 0;
    QList<QPair<QString, QUrlQuery>> m_requested;
    QList<qint64> m_requestedAt; // clockMs() of each
    QElapsedTimer m_clock;
};

// Waits until the viewer shows the page's image (not a stub), enlarged by
// the scale (the factor by which it was rendered below the wanted resolution).
bool waitForPage(const Viewer& viewer, int page, double scale = 1.0, int timeoutMs = 20000);

} // namespace viewertest

template<typename T> T* viewertest::Viewer::field(const char* name) const
{
    return widget->findChild<T*>(QString::fromLatin1(name));
}

#endif
