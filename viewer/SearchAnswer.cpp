#include "viewer/SearchAnswer.h"

#include "platform/JsonLiteralReader.h"

namespace {

QVector<JsonLiteralValue> arrayElements(const QByteArray& body)
{
    if (body.size() > searchAnswer::maxBodyBytes)
        return {};
    JsonLiteralReader reader;
    reader.setMaxLength(searchAnswer::maxBodyBytes);
    // Not an array (an object, a bare value, an unreadable text): no elements.
    return reader.parse(body).elements();
}

} // namespace

SearchResult parseSearchResultJsonScript(const QByteArray& body)
{
    const QString page = QStringLiteral("Page");
    const QString text = QStringLiteral("Text");

    SearchResult result;
    int snippets = 0;
    const QVector<JsonLiteralValue> elements = arrayElements(body);
    for (const JsonLiteralValue& element : elements) {
        if (snippets == searchAnswer::maxSnippets)
            break;
        if (!element.isObject() || !element.contains(page) || !element.contains(text))
            continue;
        result[element.value(page).toUint32()].append(element.value(text).toString());
        ++snippets;
    }
    return result;
}

QList<QRectF> parseRectanglesResultJsonScript(const QByteArray& body)
{
    const QString left = QStringLiteral("Left");
    const QString top = QStringLiteral("Top");
    const QString width = QStringLiteral("Width");
    const QString height = QStringLiteral("Height");

    QList<QRectF> rectangles;
    const QVector<JsonLiteralValue> elements = arrayElements(body);
    for (const JsonLiteralValue& element : elements) {
        if (rectangles.size() == searchAnswer::maxRectangles)
            break;
        if (!element.isObject() || !element.contains(left) || !element.contains(top) || !element.contains(width)
            || !element.contains(height))
            continue;
        rectangles.append(QRectF(element.value(left).toNumber(), element.value(top).toNumber(),
                                 element.value(width).toNumber(), element.value(height).toNumber()));
    }
    return rectangles;
}
