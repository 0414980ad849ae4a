#include "FakeDocument.h"

#include "FakeService.h"

namespace testsupport {

QSizeF FakeDocument::Pages::sizeOf(int page) const
{
    return sizes.value(page, QSizeF(595, 842));
}

QByteArray FakeDocument::Pages::pdf(int page)
{
    QByteArray& made = pdfs[page];
    if (made.isEmpty()) {
        PdfPageDescription description;
        description.size = sizeOf(page);
        description.label = QStringLiteral("Page %1").arg(page);
        made = onePagePdf(description);
    }
    return made;
}

FakeDocument::FakeDocument(FakeService& service, const QString& path, int pages)
    : m_service(service)
    , m_path(path)
    , m_pages(std::make_shared<Pages>())
{
    m_pages->count = pages;
}

int FakeDocument::pages() const
{
    return m_pages->count;
}

QSizeF FakeDocument::sizeOf(int page) const
{
    return m_pages->sizeOf(page);
}

void FakeDocument::setSize(int page, const QSizeF& size)
{
    m_pages->sizes.insert(page, size);
    m_pages->pdfs.remove(page);
}

QByteArray FakeDocument::pdf(int page) const
{
    return m_pages->pdf(page);
}

QByteArray FakeDocument::sizesAnswer() const
{
    QByteArray answer = "[";
    for (int page = 1; page <= m_pages->count; ++page) {
        const QSizeF size = sizeOf(page);
        answer += (page > 1 ? "," : "") + QStringLiteral("{\"Page\":%1,\"Size\":{\"Width\":%2,\"Height\":%3}}")
                                              .arg(page)
                                              .arg(size.width())
                                              .arg(size.height())
                                              .toUtf8();
    }
    return answer + "]";
}

void FakeDocument::serve()
{
    m_service.route(m_path + QStringLiteral("/page/sizes"), FakeResponse::json(sizesAnswer()));
    const int prefix = m_path.size() + int(qstrlen("/page/"));
    const std::shared_ptr<Pages> pages = m_pages;
    m_service.route("GET", m_path + QStringLiteral("/page/*/display"), [pages, prefix](const FakeRequest& request) {
        const int page = request.path.mid(prefix).section(QLatin1Char('/'), 0, 0).toInt();
        if (page < 1 || page > pages->count)
            return FakeResponse::withStatus(404);
        return FakeResponse::ok(pages->pdf(page), "application/pdf");
    });
    m_service.route("POST", m_path + QStringLiteral("/page/*/display/statistics"),
                    [](const FakeRequest&) { return FakeResponse::ok(QByteArray(), "text/plain"); });
    m_service.route(m_path + QStringLiteral("/session/status"), FakeResponse::ok(QByteArray(), "text/plain"));
}

} // namespace testsupport
