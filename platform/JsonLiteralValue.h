#ifndef LIRUNDA_PLATFORM_JSONLITERALVALUE_H
#define LIRUNDA_PLATFORM_JSONLITERALVALUE_H

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

// One value read from a JSON object or array literal (see JsonLiteralReader).
// It is data only. Values are cheap to copy: arrays and objects share their
// contents. Reading a member or element that is not there gives an undefined
// value, so callers can tell "missing" from "null".
//
// The conversions follow the ECMAScript rules, because the service's data
// were always read as script values: toBoolean, toNumber, toInt32, toUint32
// and toString are ToBoolean, ToNumber, ToInt32, ToUint32 and ToString.
class JsonLiteralValue
{
public:
    enum class Type { Undefined, Null, Boolean, Number, String, Array, Object };

    // An undefined value; also what the reader gives for an unreadable text.
    JsonLiteralValue() = default;
    explicit JsonLiteralValue(bool value);
    explicit JsonLiteralValue(double value);
    explicit JsonLiteralValue(const QString& value);
    static JsonLiteralValue nullValue();
    static JsonLiteralValue array();
    static JsonLiteralValue object();

    Type type() const { return m_type; }
    bool isUndefined() const { return m_type == Type::Undefined; }
    bool isNull() const { return m_type == Type::Null; }
    // Undefined or null: what the service's readers treat as "not given".
    bool isNullOrUndefined() const { return isUndefined() || isNull(); }
    bool isBoolean() const { return m_type == Type::Boolean; }
    bool isNumber() const { return m_type == Type::Number; }
    bool isString() const { return m_type == Type::String; }
    bool isArray() const { return m_type == Type::Array; }
    bool isObject() const { return m_type == Type::Object; }

    // Elements of an array or members of an object; 0 for anything else.
    int size() const;

    // Arrays: the element at a position (undefined outside the array), and all of them.
    JsonLiteralValue at(int index) const;
    QVector<JsonLiteralValue> elements() const;
    // Adds an element to an array; ignored for other values.
    void append(const JsonLiteralValue& value);

    // Objects: the member names in the order of the text, each name once.
    QStringList keys() const;
    bool contains(const QString& key) const;
    // The value of a member (undefined when absent).
    JsonLiteralValue value(const QString& key) const;
    JsonLiteralValue operator[](const QString& key) const { return value(key); }
    // Sets a member of an object; a name given again keeps its place and
    // takes the new value. Ignored for other values.
    void insert(const QString& key, const JsonLiteralValue& value);

    bool toBoolean() const;
    double toNumber() const;
    qint32 toInt32() const;
    quint32 toUint32() const;
    QString toString() const;

    // Number and text conversions on their own.
    static double stringToNumber(const QString& text);
    static QString numberToString(double number);
    static qint32 numberToInt32(double number);
    static quint32 numberToUint32(double number);

    // Same type and same contents (members compared by name, in any order;
    // numbers by value, so NaN equals nothing).
    bool operator==(const JsonLiteralValue& other) const;
    bool operator!=(const JsonLiteralValue& other) const { return !(*this == other); }

private:
    struct Container;

    explicit JsonLiteralValue(Type type);
    // The container, copied first when another value shares it.
    Container& ownContainer();

    Type m_type = Type::Undefined;
    bool m_boolean = false;
    double m_number = 0.0;
    QString m_string;
    std::shared_ptr<Container> m_container;
};

#endif
