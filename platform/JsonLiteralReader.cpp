/*
 * Reads one object or array literal, in JSON widened by single quotes, bare member names and more
 * kinds of white space, into a JsonLiteralValue without evaluating anything. The byte overload of
 * parse() checks the length, decodes and hands on to the text overload, which runs a Parser over
 * the text. The Parser moves a single position forward through mutually recursive methods, and its
 * first error ends the run: each caller checks failed() and unwinds. Limits on length, depth and
 * number of values bound the work, and a failed parse yields a default value plus an error and its
 * offset.
 */
#include "platform/JsonLiteralReader.h"

namespace {

// Judges one UTF-16 unit at a time. A character beyond the basic plane arrives as two surrogates,
// which match no case here, so it can stand in a quoted name but not in a bare one.
bool isIdentifierStart(QChar c)
{
    if (c == QLatin1Char('$') || c == QLatin1Char('_'))
        return true;
    switch (c.category()) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
        return true;
    default:
        return false;
    }
}

bool isIdentifierPart(QChar c)
{
    // The zero-width non-joiner and joiner may stand inside a name but not begin one.
    if (isIdentifierStart(c) || c.unicode() == 0x200C || c.unicode() == 0x200D)
        return true;
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

// Narrower than QChar::isDigit(), which also accepts the decimal digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

// Recursive descent over the text; the depth limit bounds the recursion.
class JsonLiteralReader::Parser
{
public:
    Parser(const QString& text, int maxDepth, int maxValues)
        : m_text(text), m_maxDepth(maxDepth), m_maxValues(maxValues)
    {
    }

    JsonLiteralValue parseDocument()
    {
        skipWhiteSpace();
        if (atEnd())
            return fail(QStringLiteral("no literal"));
        const QChar first = peek();
        // Only looked at, not consumed: parseValue() needs the bracket to choose its branch. A
        // bare value such as 5 or "a" is refused here.
        if (first != QLatin1Char('{') && first != QLatin1Char('['))
            return fail(QStringLiteral("not an object or array literal"));
        JsonLiteralValue document = parseValue(0);
        if (failed())
            return JsonLiteralValue();
        skipWhiteSpace();
        // Anything but white space after the closing bracket is an error, so {} {} fails at the
        // second opening brace.
        if (!atEnd())
            return fail(QStringLiteral("text after the literal"));
        return document;
    }

    // A non-empty reason is the failure flag itself, so every call of fail() must pass some text.
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    int errorOffset() const { return m_errorOffset; }

private:
    bool atEnd() const { return m_position >= m_text.size(); }
    // The null character returned at the end can also occur in the text, which is why callers that
    // must tell the two apart ask atEnd() as well.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_position); }

    JsonLiteralValue fail(const QString& reason)
    {
        // The first failure wins: a later one, raised while callers unwind, must not hide the real
        // cause and its offset.
        if (!failed()) {
            m_error = reason;
            m_errorOffset = m_position;
        }
        return JsonLiteralValue();
    }

    void skipWhiteSpace()
    {
        while (!atEnd() && JsonLiteralReader::isWhiteSpace(m_text.at(m_position)))
            ++m_position;
    }

    bool consume(QChar expected)
    {
        if (peek() != expected || atEnd())
            return false;
        ++m_position;
        return true;
    }

    JsonLiteralValue parseValue(int depth)
    {
        // Containers count as well as what they hold: [1,2] uses up three values. Member names are
        // not counted.
        if (++m_valueCount > m_maxValues)
            return fail(QStringLiteral("too many values"));
        const QChar c = peek();
        if (atEnd())
            return fail(QStringLiteral("value expected"));
        if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            // The outermost container is at depth 0. With a limit of 2, [[1]] is read, while
            // [[[1]]] fails at its third bracket.
            if (depth >= m_maxDepth)
                return fail(QStringLiteral("nested too deeply"));
            return c == QLatin1Char('{') ? parseObject(depth + 1) : parseArray(depth + 1);
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            return JsonLiteralValue(parseString());
        if (c == QLatin1Char('-') || isAsciiDigit(c))
            return parseNumber();
        if (isIdentifierStart(c)) {
            const QString word = parseIdentifier();
            if (word == QLatin1String("true"))
                return JsonLiteralValue(true);
            if (word == QLatin1String("false"))
                return JsonLiteralValue(false);
            if (word == QLatin1String("null"))
                return JsonLiteralValue::nullValue();
            // Steps back so that the offset points at the start of the word: for [foo] it is 1,
            // not 4.
            m_position -= word.size();
            return fail(QStringLiteral("names are not values"));
        }
        return fail(QStringLiteral("value expected"));
    }

    JsonLiteralValue parseObject(int depth)
    {
        ++m_position; // '{'
        JsonLiteralValue object = JsonLiteralValue::object();
        skipWhiteSpace();
        if (consume(QLatin1Char('}')))
            return object;
        for (;;) {
            skipWhiteSpace();
            QString key;
            const QChar c = peek();
            if (!atEnd() && (c == QLatin1Char('"') || c == QLatin1Char('\'')))
                key = parseString();
            else if (!atEnd() && isIdentifierStart(c))
                key = parseIdentifier();
            else
                return fail(QStringLiteral("member name expected"));
            // An empty key cannot signal a bad string, since "" is a valid member name; only
            // failed() tells them apart.
            if (failed())
                return JsonLiteralValue();
            skipWhiteSpace();
            if (!consume(QLatin1Char(':')))
                return fail(QStringLiteral("':' expected"));
            skipWhiteSpace();
            // The depth was already raised by parseValue() on the way in, so it is passed on
            // unchanged.
            const JsonLiteralValue member = parseValue(depth);
            if (failed())
                return JsonLiteralValue();
            object.insert(key, member);
            skipWhiteSpace();
            if (consume(QLatin1Char('}')))
                return object;
            if (!consume(QLatin1Char(',')))
                return fail(QStringLiteral("',' or '}' expected"));
        }
    }

    JsonLiteralValue parseArray(int depth)
    {
        ++m_position; // '['
        JsonLiteralValue array = JsonLiteralValue::array();
        skipWhiteSpace();
        if (consume(QLatin1Char(']')))
            return array;
        // A closing bracket is accepted right after the opening one or after an element, never
        // after a comma. So [] is read, but [1,] fails with "value expected"; parseObject() treats
        // {a:1,} in the same way.
        for (;;) {
            skipWhiteSpace();
            const JsonLiteralValue element = parseValue(depth);
            if (failed())
                return JsonLiteralValue();
            array.append(element);
            skipWhiteSpace();
            if (consume(QLatin1Char(']')))
                return array;
            if (!consume(QLatin1Char(',')))
                return fail(QStringLiteral("',' or ']' expected"));
        }
    }

    QString parseIdentifier()
    {
        const int start = m_position;
        // The caller has already checked the first character with isIdentifierStart(), so it is
        // skipped unchecked.
        ++m_position;
        while (!atEnd() && isIdentifierPart(m_text.at(m_position)))
            ++m_position;
        return m_text.mid(start, m_position - start);
    }

    // A string in double or single quotes with JSON's escapes (and \' as
    // well); raw control characters and line breaks are refused.
    QString parseString()
    {
        // The opening quote decides the closing one; the other kind is plain text inside, as in
        // "it's".
        const QChar quote = m_text.at(m_position++);
        QString result;
        for (;;) {
            if (atEnd()) {
                fail(QStringLiteral("unterminated string"));
                return QString();
            }
            const QChar c = m_text.at(m_position);
            if (c == quote) {
                ++m_position;
                return result;
            }
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
                fail(QStringLiteral("control character in string"));
                return QString();
            }
            if (c != QLatin1Char('\\')) {
                result += c;
                ++m_position;
                continue;
            }
            ++m_position;
            const QChar escaped = peek();
            if (atEnd()) {
                fail(QStringLiteral("unterminated string"));
                return QString();
            }
            ++m_position;
            switch (escaped.unicode()) {
            case '"': case '\'': case '\\': case '/':
                result += escaped;
                break;
            case 'b': result += QChar(0x08); break;
            case 'f': result += QChar(0x0C); break;
            case 'n': result += QChar(0x0A); break;
            case 'r': result += QChar(0x0D); break;
            case 't': result += QChar(0x09); break;
            case 'u': {
                ushort code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = atEnd() ? -1 : JsonLiteralReader::hexDigitValue(m_text.at(m_position));
                    if (digit < 0) {
                        fail(QStringLiteral("bad \\u escape"));
                        return QString();
                    }
                    code = ushort(code * 16 + digit);
                    ++m_position;
                }
                result += QChar(code);
                break;
            }
            default:
                // Back onto the character after the backslash, so that the error offset names it.
                --m_position;
                fail(QStringLiteral("unknown escape"));
                return QString();
            }
        }
    }

    // JSON's number: an optional minus, no leading zeros, an optional
    // fraction and exponent.
    JsonLiteralValue parseNumber()
    {
        const int start = m_position;
        consume(QLatin1Char('-'));
        // A zero must be the whole integer part: 0, -0 and 0.5 pass, 01 does not.
        if (consume(QLatin1Char('0'))) {
            if (isAsciiDigit(peek()))
                return fail(QStringLiteral("leading zero"));
        } else if (!skipDigits()) {
            return fail(QStringLiteral("digit expected"));
        }
        if (consume(QLatin1Char('.')) && !skipDigits())
            return fail(QStringLiteral("digit expected after '.'"));
        if (consume(QLatin1Char('e')) || consume(QLatin1Char('E'))) {
            // At most one sign is taken: 1e+5 and 1e-5 pass, while 1e+-5 finds no digit after the
            // plus.
            if (!consume(QLatin1Char('+')))
                consume(QLatin1Char('-'));
            if (!skipDigits())
                return fail(QStringLiteral("digit expected in exponent"));
        }
        // A number must not run into a name: 0x10 stops at the x and 12px at the p, both reported
        // as bad numbers.
        if (!atEnd() && isIdentifierPart(peek()))
            return fail(QStringLiteral("bad number"));
        return JsonLiteralValue(JsonLiteralValue::stringToNumber(m_text.mid(start, m_position - start)));
    }

    bool skipDigits()
    {
        const int start = m_position;
        while (!atEnd() && isAsciiDigit(m_text.at(m_position)))
            ++m_position;
        // False when no digit was there, which lets parseNumber() refuse forms such as "1." and
        // "1e".
        return m_position > start;
    }

    // A reference, not a copy: the text must outlive the parser, as the parameter of parse() does.
    const QString& m_text;
    const int m_maxDepth;
    const int m_maxValues;
    int m_position = 0;
    int m_valueCount = 0;
    QString m_error;
    int m_errorOffset = -1;
};

// Wider than JSON's own four characters: it also takes the vertical tab, form feed, no-break
// space, byte order mark, the Unicode line and paragraph separators and other space separators.
bool JsonLiteralReader::isWhiteSpace(QChar c)
{
    switch (c.unicode()) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0xFEFF: case 0x2028: case 0x2029:
        return true;
    default:
        return c.category() == QChar::Separator_Space;
    }
}

// Takes both letter cases, so c and C both give 2 + 10 = 12; -1 stands for no hex digit.
int JsonLiteralReader::hexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The reader is a temporary, so its error and offset vanish with it and only the value comes back.
JsonLiteralValue JsonLiteralReader::read(const QByteArray& utf8)
{
    return JsonLiteralReader().parse(utf8);
}

JsonLiteralValue JsonLiteralReader::readText(const QString& text)
{
    return JsonLiteralReader().parse(text);
}

JsonLiteralValue JsonLiteralReader::parse(const QByteArray& utf8)
{
    // Checked before decoding, so that a huge body costs nothing more.
    if (utf8.size() > m_maxLength) {
        m_error = QStringLiteral("too long");
        m_errorOffset = m_maxLength;
        return JsonLiteralValue();
    }
    // The text ends at the first zero byte, as bodies have always been decoded.
    const int zero = utf8.indexOf('\0');
    // UTF-8 never decodes to more UTF-16 units than it has bytes, so a body that passed the byte
    // limit also passes the same limit in the other overload.
    return parse(QString::fromUtf8(utf8.constData(), zero >= 0 ? zero : utf8.size()));
}

JsonLiteralValue JsonLiteralReader::parse(const QString& text)
{
    // Cleared at the start so that a reader used again does not report the error of an earlier
    // text.
    m_error.clear();
    m_errorOffset = -1;
    if (text.size() > m_maxLength) {
        m_error = QStringLiteral("too long");
        m_errorOffset = m_maxLength;
        return JsonLiteralValue();
    }
    Parser parser(text, m_maxDepth, m_maxValues);
    JsonLiteralValue value = parser.parseDocument();
    if (parser.failed()) {
        m_error = parser.error();
        // Counted in UTF-16 units of the decoded text, not in bytes: each é before the error takes
        // two bytes in the body but moves this offset by one.
        m_errorOffset = parser.errorOffset();
        return JsonLiteralValue();
    }
    return value;
}
