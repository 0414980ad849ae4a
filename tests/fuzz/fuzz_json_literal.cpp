// libFuzzer target for the reader of JSON object and array literals; built
// and run by scripts/fuzz-json, never part of the normal build.
#include "platform/JsonLiteralReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every conversion on every value, and the number round trip: the text of a
// finite number reads back as the same number, also through the reader.
void walk(const JsonLiteralValue& value)
{
    (void)value.toBoolean();
    (void)value.toInt32();
    (void)value.toUint32();
    const QString text = value.toString();
    const double number = value.toNumber();
    if (value.isNumber() && std::isfinite(number)) {
        check(JsonLiteralValue::stringToNumber(text) == number);
        const JsonLiteralValue again = JsonLiteralReader::readText(QLatin1Char('[') + text + QLatin1Char(']'));
        check(again.isArray() && again.at(0).toNumber() == number);
    }
    if (value.isArray()) {
        for (const JsonLiteralValue& element : value.elements())
            walk(element);
    } else if (value.isObject()) {
        const QStringList keys = value.keys();
        check(keys.size() == value.size());
        for (const QString& key : keys) {
            check(value.contains(key));
            walk(value.value(key));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    JsonLiteralReader reader;
    reader.setMaxLength(64 * 1024);
    const JsonLiteralValue value = reader.parse(bytes);
    if (value.isUndefined()) {
        check(!reader.errorString().isEmpty() && reader.errorOffset() >= 0);
    } else {
        check(reader.errorString().isEmpty());
        check(value.isObject() || value.isArray());
        walk(value);
    }

    // The same bytes as the text of a number.
    const QString text = QString::fromUtf8(bytes);
    const double number = JsonLiteralValue::stringToNumber(text);
    (void)JsonLiteralValue::numberToInt32(number);
    (void)JsonLiteralValue::numberToUint32(number);
    if (std::isfinite(number))
        check(JsonLiteralValue::stringToNumber(JsonLiteralValue::numberToString(number)) == number);
    return 0;
}
