#include "FakeBookmarkService.h"

#include "FakeService.h"

#include <QUrlQuery>

void FakeBookmarkService::install(FakeService& service)
{
    service.route("GET", QStringLiteral("/bookmarks/list"),
                  [this](const FakeRequest& request) { return list(request); });
    service.route("POST", QStringLiteral("/bookmarks/add"),
                  [this](const FakeRequest& request) { return change(request, true); });
    service.route("POST", QStringLiteral("/bookmarks/delete"),
                  [this](const FakeRequest& request) { return change(request, false); });
}

FakeResponse FakeBookmarkService::list(const FakeRequest& request) const
{
    const QMap<int, QString> pages = m_marks.value(request.queryValue(QStringLiteral("documentUrl")));
    QList<QByteArray> elements;
    for (auto page = pages.cbegin(); page != pages.cend(); ++page)
        elements.append("{\"PageNumber\": " + QByteArray::number(page.key()) + '}');
    return FakeResponse::json('[' + elements.join(", ") + ']').delayed(m_listDelayMs);
}

FakeResponse FakeBookmarkService::change(const FakeRequest& request, bool add)
{
    if (m_changeFailure)
        return FakeResponse::withStatus(m_changeFailure).delayed(m_changeDelayMs);
    const QUrlQuery form(QString::fromLatin1(request.body));
    const QString document = form.queryItemValue(QStringLiteral("documentUrl"), QUrl::FullyDecoded);
    const int page = form.queryItemValue(QStringLiteral("pageNumber")).toInt();
    if (add)
        m_marks[document][page] = form.queryItemValue(QStringLiteral("comment"), QUrl::FullyDecoded);
    else
        m_marks[document].remove(page);
    return FakeResponse::ok("done").delayed(m_changeDelayMs);
}
