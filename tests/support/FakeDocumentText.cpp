#include "FakeDocumentText.h"

#include "FakeService.h"

#include <QStringList>

namespace {

QByteArray quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + escaped.toUtf8() + '"';
}

} // namespace

void FakeDocumentText::addWord(int page, const QString& word, const QRectF& points)
{
    m_words.append({page, word, points});
}

void FakeDocumentText::install(FakeService& service, const QString& documentPath)
{
    service.route("GET", documentPath + QStringLiteral("/search"), [this](const FakeRequest& request) {
        return FakeResponse::json(searchAnswer(request.queryValue(QStringLiteral("query")))).delayed(m_delayMs);
    });
    const QString pagePrefix = documentPath + QStringLiteral("/page/");
    service.route("GET", pagePrefix + QStringLiteral("*/search"), [this, pagePrefix](const FakeRequest& request) {
        const int page = request.path.mid(pagePrefix.size()).section(QLatin1Char('/'), 0, 0).toInt();
        return FakeResponse::json(rectanglesAnswer(page, request.queryValue(QStringLiteral("query"))))
            .delayed(m_delayMs);
    });
}

QList<FakeDocumentText::Word> FakeDocumentText::matches(const QString& query) const
{
    QList<Word> found;
    for (const Word& word : m_words) {
        if (!query.isEmpty() && word.text.contains(query, Qt::CaseInsensitive))
            found.append(word);
    }
    return found;
}

QByteArray FakeDocumentText::searchAnswer(const QString& query) const
{
    QList<QByteArray> elements;
    for (const Word& word : matches(query)) {
        elements.append("{\"Page\": " + QByteArray::number(word.page) + ", \"Text\": "
                        + quoted(QStringLiteral("<b>%1</b>").arg(word.text.toHtmlEscaped())) + '}');
    }
    return '[' + elements.join(", ") + ']';
}

QByteArray FakeDocumentText::rectanglesAnswer(int page, const QString& query) const
{
    QList<QByteArray> elements;
    for (const Word& word : matches(query)) {
        if (word.page != page)
            continue;
        elements.append(QStringLiteral("{\"Left\": %1, \"Top\": %2, \"Width\": %3, \"Height\": %4}")
                            .arg(word.points.left())
                            .arg(word.points.top())
                            .arg(word.points.width())
                            .arg(word.points.height())
                            .toUtf8());
    }
    return '[' + elements.join(", ") + ']';
}
