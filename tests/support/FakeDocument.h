#ifndef LIRUNDA_TESTS_FAKEDOCUMENT_H
#define LIRUNDA_TESTS_FAKEDOCUMENT_H

#include "PdfFixtures.h"

#include <QHash>
#include <QSizeF>
#include <QString>

#include <memory>

class FakeService;

namespace testsupport {

// A document of the service as the viewer reads it, served below a path:
// its page sizes ("/page/sizes"), each page's one-page PDF ("/page/N/display"),
// the display statistics ("/page/N/display/statistics") and the session
// status ("/session/status", 200). Page N is a text page labelled "Page N"
// in the size sizeOf(N) gives. Each PDF is made once, on first request.
class FakeDocument
{
public:
    FakeDocument(FakeService& service, const QString& path, int pages);

    // Routes the document's requests; later routes of the test win over them.
    void serve();

    QString path() const { return m_path; }
    int pages() const;
    // Points; A4 upright unless set otherwise.
    QSizeF sizeOf(int page) const;
    void setSize(int page, const QSizeF& size);
    // The PDF served for the page.
    QByteArray pdf(int page) const;
    // The page sizes answer.
    QByteArray sizesAnswer() const;

private:
    // Shared with the routes, which may outlive the document.
    struct Pages
    {
        int count = 0;
        QHash<int, QSizeF> sizes;
        QHash<int, QByteArray> pdfs;

        QSizeF sizeOf(int page) const;
        QByteArray pdf(int page);
    };

    FakeService& m_service;
    QString m_path;
    std::shared_ptr<Pages> m_pages;
};

} // namespace testsupport

#endif
