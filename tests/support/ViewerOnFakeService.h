#ifndef LIRUNDA_TESTS_VIEWERONFAKESERVICE_H
#define LIRUNDA_TESTS_VIEWERONFAKESERVICE_H

#include "viewer/DocumentWidget.h"

#include <QByteArray>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>

class FakeService;
class GraphicsViewPrivate;
class Navigator;
class QAction;

// A document viewer as a portal page shows it, on a document of the fake
// service: page sizes and one-page PDFs (A4, text) are served for every page,
// and the viewer is shown in a window of its own. Each open() takes a new
// document path, since the network cache keeps what an earlier one fetched.
class ViewerOnFakeService
{
public:
    explicit ViewerOnFakeService(FakeService& service);
    ~ViewerOnFakeService();

    // Serves the next document and opens a viewer on it (the previous one
    // is deleted).
    DocumentWidget* open(int pages = 3, double sessionMinutes = 0, int firstPage = 1);
    void close();

    DocumentWidget* viewer() const { return m_viewer; }
    QString documentPath() const;
    QUrl documentUrl() const;
    // The document the next open() serves.
    QUrl nextDocumentUrl() const;
    static QSizeF pageSize() { return QSizeF(595, 842); }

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
    QByteArray m_pdf;
    int m_document = 0;
};

#endif
