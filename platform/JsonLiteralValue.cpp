/*
 * Stores one value as a type tag plus a field for its kind, and converts between numbers and text.
 * Arrays and objects keep their contents in a shared container; append and insert reach it through
 * ownContainer, which splits off a private copy first, so a change never shows in another value.
 * Accessors check the type before they touch the container and answer with an undefined or empty
 * result on a mismatch. Conversions form a chain: toInt32 and toUint32 start from toNumber, which
 * sends strings straight to stringToNumber, and arrays and objects through toString first.
 */
#include "platform/JsonLiteralValue.h"

#include "platform/JsonLiteralReader.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

struct JsonLiteralValue::Container
{
    QVector<JsonLiteralValue> values;
    // Objects only: the member names, parallel to values.
    QStringList keys;
    // Built once an object has more than a handful of members, so that a
    // large object does not make every lookup (and the reader) quadratic.
    QHash<QString, int> index;

    // Gives the position of a name in both lists, or -1. An empty index means the object is still
    // small enough to search name by name.
    int indexOf(const QString& key) const
    {
        if (!index.isEmpty())
            return index.value(key, -1);
        return keys.indexOf(key);
    }
};

namespace {

// An object with 16 members is still searched name by name; the seventeenth insert builds the hash
// for all of them.
const int linearLookupLimit = 16;
const double twoTo32 = 4294967296.0;

// ASCII digits only. QChar::isDigit would also accept digits of other scripts, which from_chars
// cannot read.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// An unsigned decimal literal (digits, an optional fraction, an optional
// exponent; at least one digit before or after the point), read exactly.
double decimalToNumber(const QString& text)
{
    // The whole text is checked by hand first, because from_chars stops quietly at the first
    // character it cannot use and also accepts words such as inf and nan.
    const int length = text.size();
    int i = 0;
    int integerDigits = 0;
    int fractionDigits = 0;
    while (i < length && isDigit(text.at(i))) {
        ++i;
        ++integerDigits;
    }
    if (i < length && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < length && isDigit(text.at(i))) {
            ++i;
            ++fractionDigits;
        }
    }
    if (integerDigits + fractionDigits == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (i < length && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < length && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            ++i;
        const int exponentStart = i;
        while (i < length && isDigit(text.at(i)))
            ++i;
        if (i == exponentStart)
            return std::numeric_limits<double>::quiet_NaN();
    }
    if (i != length)
        return std::numeric_limits<double>::quiet_NaN();

    const QByteArray ascii = text.toLatin1();
    double value = 0.0;
    const auto result = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: decide by where the first
        // significant digit sits.
        const int ePosition = qMax(ascii.indexOf('e'), ascii.indexOf('E'));
        const QByteArray mantissa = ePosition >= 0 ? ascii.left(ePosition) : ascii;
        // Read as a double, so that an exponent with very many digits cannot overflow an integer.
        const double exponent = ePosition >= 0 ? std::atof(ascii.constData() + ePosition + 1) : 0.0;
        const int point = mantissa.indexOf('.') >= 0 ? mantissa.indexOf('.') : mantissa.size();
        int first = 0;
        while (first < mantissa.size() && (mantissa.at(first) == '0' || mantissa.at(first) == '.'))
            ++first;
        // The power of ten of the first significant digit, plus one.
        const double magnitude = exponent + (first < point ? point - first : point - first + 1);
        // For 1e400 the magnitude is 400 + 1 - 0 = 401, so infinity; for 0.001e-400 it is -400 + 1
        // - 4 + 1 = -402, so zero.
        return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

} // namespace

JsonLiteralValue::JsonLiteralValue(Type type)
    : m_type(type)
{
    // Arrays and objects get their container at once; the accessors dereference it after checking
    // only the type. Other types leave it null.
    if (type == Type::Array || type == Type::Object)
        m_container = std::make_shared<Container>();
}

JsonLiteralValue::JsonLiteralValue(bool value)
    : m_type(Type::Boolean), m_boolean(value)
{
}

JsonLiteralValue::JsonLiteralValue(double value)
    : m_type(Type::Number), m_number(value)
{
}

JsonLiteralValue::JsonLiteralValue(const QString& value)
    : m_type(Type::String), m_string(value)
{
}

JsonLiteralValue JsonLiteralValue::nullValue()
{
    return JsonLiteralValue(Type::Null);
}

JsonLiteralValue JsonLiteralValue::array()
{
    return JsonLiteralValue(Type::Array);
}

JsonLiteralValue JsonLiteralValue::object()
{
    return JsonLiteralValue(Type::Object);
}

JsonLiteralValue::Container& JsonLiteralValue::ownContainer()
{
    // A count above one means another value shares the contents. The copy is shallow: nested
    // arrays and objects stay shared until they are changed themselves. Call this only on an array
    // or object, since it dereferences the container.
    if (m_container.use_count() > 1)
        m_container = std::make_shared<Container>(*m_container);
    return *m_container;
}

int JsonLiteralValue::size() const
{
    return m_container ? m_container->values.size() : 0;
}

JsonLiteralValue JsonLiteralValue::at(int index) const
{
    if (!isArray() || index < 0 || index >= m_container->values.size())
        return JsonLiteralValue();
    return m_container->values.at(index);
}

QVector<JsonLiteralValue> JsonLiteralValue::elements() const
{
    // The returned vector shares its storage with the container until either side changes, so
    // later appends do not show in it.
    return isArray() ? m_container->values : QVector<JsonLiteralValue>();
}

void JsonLiteralValue::append(const JsonLiteralValue& value)
{
    if (!isArray())
        return;
    // A copy first: appending a value to itself must not make a cycle.
    const JsonLiteralValue element = value;
    // When [1] is appended to itself, element raises the share count to 2, ownContainer makes a
    // new container, and the result is [1,[1]].
    ownContainer().values.append(element);
}

QStringList JsonLiteralValue::keys() const
{
    return isObject() ? m_container->keys : QStringList();
}

bool JsonLiteralValue::contains(const QString& key) const
{
    return isObject() && m_container->indexOf(key) >= 0;
}

JsonLiteralValue JsonLiteralValue::value(const QString& key) const
{
    if (!isObject())
        return JsonLiteralValue();
    const int position = m_container->indexOf(key);
    return position >= 0 ? m_container->values.at(position) : JsonLiteralValue();
}

void JsonLiteralValue::insert(const QString& key, const JsonLiteralValue& value)
{
    if (!isObject())
        return;
    const JsonLiteralValue member = value;
    Container& container = ownContainer();
    const int position = container.indexOf(key);
    if (position >= 0) {
        container.values[position] = member;
        return;
    }
    container.keys.append(key);
    container.values.append(member);
    if (!container.index.isEmpty()) {
        container.index.insert(key, container.keys.size() - 1);
    } else if (container.keys.size() > linearLookupLimit) {
        for (int i = 0; i < container.keys.size(); ++i)
            container.index.insert(container.keys.at(i), i);
    }
}

bool JsonLiteralValue::toBoolean() const
{
    switch (m_type) {
    case Type::Undefined:
    case Type::Null:
        return false;
    case Type::Boolean:
        return m_boolean;
    case Type::Number:
        return !(m_number == 0.0 || std::isnan(m_number));
    case Type::String:
        return !m_string.isEmpty();
    case Type::Array:
    case Type::Object:
        return true;
    }
    return false;
}

double JsonLiteralValue::toNumber() const
{
    switch (m_type) {
    case Type::Undefined:
        return std::numeric_limits<double>::quiet_NaN();
    case Type::Null:
        return 0.0;
    case Type::Boolean:
        return m_boolean ? 1.0 : 0.0;
    case Type::Number:
        return m_number;
    case Type::String:
        return stringToNumber(m_string);
    // An empty array becomes an empty text and so 0, [7] becomes 7, [1,2] becomes the text 1,2 and
    // so NaN, and an object is NaN.
    case Type::Array:
    case Type::Object:
        // An object's primitive value is its text form.
        return stringToNumber(toString());
    }
    return std::numeric_limits<double>::quiet_NaN();
}

qint32 JsonLiteralValue::toInt32() const
{
    return numberToInt32(toNumber());
}

quint32 JsonLiteralValue::toUint32() const
{
    return numberToUint32(toNumber());
}

QString JsonLiteralValue::toString() const
{
    switch (m_type) {
    case Type::Undefined:
        return QStringLiteral("undefined");
    case Type::Null:
        return QStringLiteral("null");
    case Type::Boolean:
        return m_boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Number:
        return numberToString(m_number);
    case Type::String:
        return m_string;
    case Type::Array: {
        // As Array.prototype.join(","): undefined and null elements are empty.
        QString text;
        // Nested arrays are flattened by the recursion: [1,null,[2,3]] gives 1,,2,3.
        for (int i = 0; i < m_container->values.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            const JsonLiteralValue& element = m_container->values.at(i);
            if (!element.isNullOrUndefined())
                text += element.toString();
        }
        return text;
    }
    case Type::Object:
        return QStringLiteral("[object Object]");
    }
    return QString();
}

double JsonLiteralValue::stringToNumber(const QString& text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && JsonLiteralReader::isWhiteSpace(text.at(begin)))
        ++begin;
    while (end > begin && JsonLiteralReader::isWhiteSpace(text.at(end - 1)))
        --end;
    // Empty or all white space is 0, not NaN. The test also guarantees that literal.at(0) below
    // exists.
    if (begin == end)
        return 0.0;
    const QString literal = text.mid(begin, end - begin);

    // A hexadecimal literal takes no sign: -0x1F fails this test and ends as NaN in
    // decimalToNumber, as does a bare 0x.
    if (literal.size() > 2 && literal.at(0) == QLatin1Char('0')
        && (literal.at(1) == QLatin1Char('x') || literal.at(1) == QLatin1Char('X'))) {
        double value = 0.0;
        for (int i = 2; i < literal.size(); ++i) {
            const int digit = JsonLiteralReader::hexDigitValue(literal.at(i));
            if (digit < 0)
                return std::numeric_limits<double>::quiet_NaN();
            // 0x1F gives 1, then 1 * 16 + 15 = 31. Summing in a double avoids integer overflow for
            // long literals.
            value = value * 16.0 + digit;
        }
        return value;
    }

    double sign = 1.0;
    QString unsignedLiteral = literal;
    if (literal.at(0) == QLatin1Char('+') || literal.at(0) == QLatin1Char('-')) {
        sign = literal.at(0) == QLatin1Char('-') ? -1.0 : 1.0;
        unsignedLiteral = literal.mid(1);
    }
    if (unsignedLiteral == QLatin1String("Infinity"))
        return sign * std::numeric_limits<double>::infinity();
    return sign * decimalToNumber(unsignedLiteral);
}

QString JsonLiteralValue::numberToString(double number)
{
    if (std::isnan(number))
        return QStringLiteral("NaN");
    // Matches -0 too, which therefore loses its sign; to_chars would have written it.
    if (number == 0.0)
        return QStringLiteral("0");
    if (std::isinf(number))
        return number < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    if (number < 0)
        return QLatin1Char('-') + numberToString(-number);

    // The shortest digits that read back as the same number, and the
    // position of the decimal point, then laid out as ECMAScript does.
    char buffer[64];
    // For 123.45 this writes 1.2345e+02, so digits is 12345, k (the digit count) is 5 and n (the
    // digits before the point) is 2 + 1 = 3.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    const QByteArray scientific(buffer, int(result.ptr - buffer));
    const int ePosition = scientific.indexOf('e');
    QByteArray digits = scientific.left(ePosition);
    digits.replace('.', QByteArray());
    const int k = digits.size();
    const int n = scientific.mid(ePosition + 1).toInt() + 1;
    const QString s = QString::fromLatin1(digits);

    // All digits lie before the point: 1500 has digits 15 and n = 4, so two zeros are added.
    if (k <= n && n <= 21)
        return s + QString(n - k, QLatin1Char('0'));
    if (0 < n && n <= 21)
        return s.left(n) + QLatin1Char('.') + s.mid(n);
    // Small numbers get zeros after the point: 0.00025 has digits 25 and n = -3. At 1e-7, n is -6
    // and the exponent form takes over.
    if (-6 < n && n <= 0)
        return QStringLiteral("0.") + QString(-n, QLatin1Char('0')) + s;
    const QString exponent = (n - 1 < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(std::abs(n - 1));
    if (k == 1)
        return s + QLatin1Char('e') + exponent;
    return s.left(1) + QLatin1Char('.') + s.mid(1) + QLatin1Char('e') + exponent;
}

quint32 JsonLiteralValue::numberToUint32(double number)
{
    if (std::isnan(number) || std::isinf(number))
        return 0;
    // fmod keeps the sign of the number: -1 stays -1 and becomes 4294967295 after the addition.
    // The result lies from 0 to below 2 to the 32nd, which the cast requires.
    double modulo = std::fmod(std::trunc(number), twoTo32);
    if (modulo < 0)
        modulo += twoTo32;
    return static_cast<quint32>(modulo);
}

qint32 JsonLiteralValue::numberToInt32(double number)
{
    const quint32 bits = numberToUint32(number);
    // The upper half wraps to negative: 4294967295 - 4294967296 = -1. Going through 64 bits keeps
    // the subtraction in range.
    return bits >= 0x80000000u ? static_cast<qint32>(static_cast<qint64>(bits) - 0x100000000LL)
                               : static_cast<qint32>(bits);
}

bool JsonLiteralValue::operator==(const JsonLiteralValue& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Undefined:
    case Type::Null:
        return true;
    case Type::Boolean:
        return m_boolean == other.m_boolean;
    case Type::Number:
        return m_number == other.m_number;
    case Type::String:
        return m_string == other.m_string;
    case Type::Array:
        return m_container == other.m_container || m_container->values == other.m_container->values;
    case Type::Object: {
        if (m_container == other.m_container)
            return true;
        // Equal counts and unique names make one direction enough: if each name here is found
        // there with an equal value, nothing can be left over.
        if (m_container->keys.size() != other.m_container->keys.size())
            return false;
        for (int i = 0; i < m_container->keys.size(); ++i) {
            const int position = other.m_container->indexOf(m_container->keys.at(i));
            if (position < 0 || other.m_container->values.at(position) != m_container->values.at(i))
                return false;
        }
        return true;
    }
    }
    return false;
}
