#ifndef LIRUNDA_TESTS_VIEWERONFAKESERVICE_H
#define LIRUNDA_TESTS_VIEWERONFAKESERVICE_H

#include "FakeDocument.h"

#include "viewer/DocumentWidget.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class FakeService;
class GraphicsViewPrivate;
class Navigator;
class QAction;

// A document viewer as a portal page shows it, on a document of the fake
// service (A4 text pages, see FakeDocument), shown in a window of its own.
// Each open() takes a new document path, since the network cache keeps what
// an earlier one fetched.
class ViewerOnFakeService
{
public:
    explicit ViewerOnFakeService(FakeService& service);
    ~ViewerOnFakeService();

    // Starts the service (https trusted, http as it is) and points the
    // program's configuration and network manager at it.
    static bool startService(FakeService& service);

    // Serves the next document and opens a viewer on it (the previous one
    // is deleted).
    DocumentWidget* open(int pages = 3, double sessionMinutes = 0, int firstPage = 1);
    void close();

    DocumentWidget* viewer() const { return m_viewer; }
    const testsupport::FakeDocument* document() const
    {
        return m_documents.empty() ? nullptr : m_documents.back().get();
    }
    QString documentPath() const;
    QUrl documentUrl() const;
    // The document the next open() serves.
    QUrl nextDocumentUrl() const;

    template <class T>
    T* child(const QString& name) const
    {
        return m_viewer->findChild<T*>(name);
    }
    QAction* action(const QString& name) const;
    GraphicsViewPrivate* pageView() const;
    Navigator* navigator() const;
    int currentPage() const;

    // The page view shows a page picture (not a stub, an error or a denial).
    bool showsPage() const;

private:
    FakeService& m_service;
    QPointer<DocumentWidget> m_viewer;
    // Every document served so far: their routes stay on the service, and a
    // request of a closed viewer may still arrive.
    std::vector<std::unique_ptr<testsupport::FakeDocument>> m_documents;
};

#endif
