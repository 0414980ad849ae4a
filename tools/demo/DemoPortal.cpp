#include "DemoPortal.h"

#include "PdfFixtures.h"

namespace {

const int readerPages = 12;

} // namespace

DemoPortal::DemoPortal(QObject* parent)
    : FakeService(Transport::Http, parent)
    , m_readerDocument(*this, QStringLiteral("/documents/2"), readerPages)
{
    route(QStringLiteral("/"), [this](const FakeRequest&) {
        // The start page holds a document: the client shows it in its viewer.
        return FakeResponse::ok(page("Lirunda demo portal",
            "<h1>Lirunda demo portal</h1>"
            "<p>This portal runs on your machine and answers the client's requests. "
            "<a href=\"/catalogue\">Catalogue</a></p>"
            "<object type=\"application/x-lirunda-document\" width=\"100%\" height=\"640\" data=\""
            + url(m_readerDocument.path()).toEncoded() + "\">"
            "<param name=\"pagesCount\" value=\"" + QByteArray::number(readerPages) + "\">"
            "<param name=\"pageNumber\" value=\"1\">"
            "<param name=\"sessionStatusQueryPeriodInMinutes\" value=\"5\">"
            "<param name=\"printAllowed\" value=\"true\">"
            "<param name=\"copyAllowed\" value=\"true\">"
            "</object>"));
    });
    route(QStringLiteral("/catalogue"), [this](const FakeRequest&) {
        // Page previews: the client draws each from the page's one-page PDF.
        QByteArray previews;
        for (int number = 1; number <= 4; ++number) {
            previews += "<object type=\"application/x-lirunda-page\" width=\"150\" height=\"212\" data=\""
                + url(QStringLiteral("/documents/1/page/%1/display").arg(number)).toEncoded()
                + "\" style=\"margin:8px;border:1px solid #ccd\"></object>";
        }
        return FakeResponse::ok(page("Catalogue",
            "<h1>Catalogue</h1><h2>Demo document</h2><div>" + previews + "</div>"
            "<p><a href=\"/\">Back to the start page</a></p>"));
    });
    route("GET", QStringLiteral("/documents/*/page/*/display"), [](const FakeRequest& request) {
        const QStringList steps = request.path.split(QLatin1Char('/'));
        testsupport::PdfPageDescription description;
        description.label = QStringLiteral("Demo page %1").arg(steps.value(4));
        description.content = steps.value(4).toInt() % 2 ? testsupport::PdfContent::Text : testsupport::PdfContent::Image;
        return FakeResponse::ok(testsupport::onePagePdf(description), "application/pdf");
    });

    // Every few pages lie in landscape, as in a real document.
    for (int page = 4; page <= readerPages; page += 4)
        m_readerDocument.setSize(page, QSizeF(842, 595));
    m_readerDocument.serve();
}

QByteArray DemoPortal::page(const QByteArray& title, const QByteArray& body) const
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title>"
           "<style>body{font-family:sans-serif;margin:2em;color:#223}h1{color:#2a4d7a}</style>"
           "</head><body>" + body + "</body></html>";
}
