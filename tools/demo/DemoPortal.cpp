#include "DemoPortal.h"

DemoPortal::DemoPortal(QObject* parent)
    : FakeService(Transport::Http, parent)
{
    route(QStringLiteral("/"), FakeResponse::ok(page("Lirunda demo portal",
        "<h1>Lirunda demo portal</h1>"
        "<p>This portal runs on your machine and answers the client's requests.</p>"
        "<ul>"
        "<li><a href=\"/catalogue\">Catalogue</a></li>"
        "</ul>")));
    route(QStringLiteral("/catalogue"), FakeResponse::ok(page("Catalogue",
        "<h1>Catalogue</h1><p>No documents are published on the demo portal yet.</p>"
        "<p><a href=\"/\">Back to the start page</a></p>")));
}

QByteArray DemoPortal::page(const QByteArray& title, const QByteArray& body) const
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title>"
           "<style>body{font-family:sans-serif;margin:2em;color:#223}h1{color:#2a4d7a}</style>"
           "</head><body>" + body + "</body></html>";
}
