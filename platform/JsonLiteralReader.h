#ifndef LIRUNDA_PLATFORM_JSONLITERALREADER_H
#define LIRUNDA_PLATFORM_JSONLITERALREADER_H

#include "platform/JsonLiteralValue.h"

#include <QByteArray>
#include <QString>

// Reads one JSON object or array literal, as the service and the settings
// synchronisation write them: JSON, and also member names written as bare
// identifiers ({page: 1}) and strings in single quotes ('text'). Nothing is
// ever run as script. Anything else is unreadable, and gives an undefined
// value: a lone number, string or keyword, several values, comments,
// trailing commas, expressions, or a text beyond the limits on size,
// nesting depth and number of values.
//
//     const JsonLiteralValue answer = JsonLiteralReader::read(reply->readAll());
//     if (!answer.isArray())
//         return false; // unreadable
//     for (const JsonLiteralValue& element : answer.elements())
//         pages.insert(element.value(QStringLiteral("Page")).toInt32());
class JsonLiteralReader
{
public:
    static const int defaultMaxLength = 8 * 1024 * 1024;
    static const int defaultMaxDepth = 64;
    static const int defaultMaxValues = 1000 * 1000;

    // Reads UTF-8 bytes up to the first zero byte (the length limit counts
    // all bytes), or text, with the default limits.
    static JsonLiteralValue read(const QByteArray& utf8);
    static JsonLiteralValue readText(const QString& text);

    // With other limits, and the reason for an unreadable text.
    void setMaxLength(int characters) { m_maxLength = characters; }
    void setMaxDepth(int depth) { m_maxDepth = depth; }
    void setMaxValues(int values) { m_maxValues = values; }
    JsonLiteralValue parse(const QByteArray& utf8);
    JsonLiteralValue parse(const QString& text);
    // Empty after a successful read; otherwise what was wrong and where
    // (a position in the text, in UTF-16 code units).
    QString errorString() const { return m_error; }
    int errorOffset() const { return m_errorOffset; }

    // ECMAScript's white space and line terminators.
    static bool isWhiteSpace(QChar c);
    // 0 to 15 for a hexadecimal digit, else -1.
    static int hexDigitValue(QChar c);

private:
    class Parser;

    int m_maxLength = defaultMaxLength;
    int m_maxDepth = defaultMaxDepth;
    int m_maxValues = defaultMaxValues;
    QString m_error;
    int m_errorOffset = -1;
};

#endif
