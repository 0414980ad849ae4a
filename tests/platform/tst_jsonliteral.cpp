// The reader of JSON object and array literals and the ECMAScript value
// conversions its callers rely on.
#include "TestMain.h"

#include "platform/JsonLiteralReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace {

// The expected values are written as strict JSON; Qt's own parser turns them
// into values of ours to compare with.
JsonLiteralValue fromJson(const QJsonValue& json)
{
    // Arrays and objects are rebuilt by recursion, so the stack use grows with the nesting of the
    // expected value. That is bounded here because the deepest expected texts stop at the reader's
    // default depth limit.
    switch (json.type()) {
    case QJsonValue::Null:
        return JsonLiteralValue::nullValue();
    case QJsonValue::Bool:
        return JsonLiteralValue(json.toBool());
    case QJsonValue::Double:
        return JsonLiteralValue(json.toDouble());
    case QJsonValue::String:
        return JsonLiteralValue(json.toString());
    case QJsonValue::Array: {
        JsonLiteralValue array = JsonLiteralValue::array();
        const QJsonArray elements = json.toArray();
        for (const QJsonValue& element : elements)
            array.append(fromJson(element));
        return array;
    }
    case QJsonValue::Object: {
        JsonLiteralValue object = JsonLiteralValue::object();
        const QJsonObject members = json.toObject();
        // QJsonObject hands out its members sorted by key, so the expected object may be filled in
        // another order than the text gives. The comparison in readsLiterals() therefore has to
        // ignore order, which membersKeepTheOrderOfTheText() checks instead.
        for (auto it = members.constBegin(); it != members.constEnd(); ++it)
            object.insert(it.key(), fromJson(it.value()));
        return object;
    }
    default:
        return JsonLiteralValue();
    }
}

JsonLiteralValue expected(const char* strictJson)
{
    // The text must be valid JSON: on a parse error the document is null, isArray() is false and
    // the result is an empty object. Only arrays and objects can come out, which matches what the
    // reader accepts at the top level.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(strictJson));
    return document.isArray() ? fromJson(document.array()) : fromJson(document.object());
}

QByteArray nested(int depth)
{
    // nested(2) gives [[]], so the innermost array is empty and depth counts every pair of
    // brackets.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

QByteArray nestedObjects(int depth)
{
    // nestedObjects(2) gives {a:{a:1}}. The bare name makes it a text for the reader only; strict
    // JSON needs the name quoted first.
    return QByteArray("{a:").repeated(depth) + "1" + QByteArray(depth, '}');
}

// Arrays holding objects holding arrays, and so on: depth levels in all.
QByteArray nestedMixed(int depth)
{
    QByteArray open;
    QByteArray close;
    // Even levels open an array and odd ones an object, and each closing bracket is put in front
    // of the earlier ones so that the pairs mirror each other. A depth of 3 gives [{k:[0]}].
    for (int level = 0; level < depth; ++level) {
        const bool array = level % 2 == 0;
        open += array ? "[" : "{k:";
        close.prepend(array ? ']' : '}');
    }
    return open + "0" + close;
}

// The helper process: reads a literal from standard input and says whether
// it was refused. A reader that recursed without bound would crash here,
// where no crash handler stands between the crash and the test.
int readStandardInput(int, char*[])
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    // An undefined value is the reader's sign of refusal. Refusing is a normal outcome here, so
    // the exit code stays 0 and the printed word tells the two results apart; code 2 is kept for
    // an input that cannot be opened.
    const bool refused = JsonLiteralReader::read(input.readAll()).isUndefined();
    std::fputs(refused ? "refused" : "read", stdout);
    return 0;
}

} // namespace

// Most tests are pairs of a _data() table and a slot that runs once for each row. The tables of
// accepted and refused texts meet at the depth limit: a text at the limit must be read and one
// level more must be refused. Conversion tests get their values through the reader, while number
// printing and copying are tested directly on JsonLiteralValue.
class TestJsonLiteral : public QObject
{
    Q_OBJECT

private slots:
    void readsLiterals_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("strictJson");

        QTest::newRow("empty object") << QByteArray("{}") << QByteArray("{}");
        QTest::newRow("empty array") << QByteArray("[]") << QByteArray("[]");
        QTest::newRow("white space around and inside")
            << QByteArray(" \t\r\n{ \"a\" :\n1 , b\t: [ ] }\n") << QByteArray("{\"a\":1,\"b\":[]}");
        QTest::newRow("script white space: no-break space, BOM, line separator")
            << QByteArray("\xc2\xa0\xef\xbb\xbf{a:1}\xe2\x80\xa8") << QByteArray("{\"a\":1}");
        QTest::newRow("bare and single-quoted names")
            << QByteArray("{plain:1,$dollar_1:2,'quoted':3,\"double\":4}")
            << QByteArray("{\"plain\":1,\"$dollar_1\":2,\"quoted\":3,\"double\":4}");
        // The literals are split before the e because a hexadecimal escape takes every hex digit
        // that follows, and \x9fe would no longer be one byte.
        QTest::newRow("keywords and non-ASCII letters as names")
            << QByteArray("{true:1,null:2,gr\xc3\xb6\xc3\x9f" "e:3}")
            << QByteArray("{\"true\":1,\"null\":2,\"gr\xc3\xb6\xc3\x9f" "e\":3}");
        QTest::newRow("single-quoted strings as the settings writer makes them")
            << QByteArray("{language:'de',colorIsInverted:true,selectedToolBoxItem:'0'}")
            << QByteArray("{\"language\":\"de\",\"colorIsInverted\":true,\"selectedToolBoxItem\":\"0\"}");
        QTest::newRow("keywords as values")
            << QByteArray("[true,false,null]") << QByteArray("[true,false,null]");
        // Minus zero has to compare equal to 0. The last number is above 2^53, so both parsers
        // must round it to the same double for the row to pass.
        QTest::newRow("numbers")
            << QByteArray("[0,-0,7,-2.5,3e2,0.5E-1,1E+2,12345678901234567890]")
            << QByteArray("[0,0,7,-2.5,300,0.05,100,12345678901234567890]");
        QTest::newRow("escapes")
            << QByteArray("[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\", '\\'\"', \"'\", \"\\u00e9\\u20AC\"]")
            << QByteArray("[\"\\\"\\\\/\\b\\f\\n\\r\\t\", \"'\\\"\", \"'\", \"\\u00e9\\u20ac\"]");
        // The two escapes form one character: 0x10000 + 0x3D * 0x400 + 0x200 is U+1F600, the four
        // UTF-8 bytes expected on the right.
        QTest::newRow("surrogate pair and raw UTF-8")
            << QByteArray("[\"\\ud83d\\ude00\", \"\xc3\xa9\"]") << QByteArray("[\"\xf0\x9f\x98\x80\", \"\xc3\xa9\"]");
        QTest::newRow("page sizes as the service sends them")
            << QByteArray("[{\"Page\":1,\"Size\":{\"Width\":595.5,\"Height\":842}},{Page:2,Size:{}}]")
            << QByteArray("[{\"Page\":1,\"Size\":{\"Width\":595.5,\"Height\":842}},{\"Page\":2,\"Size\":{}}]");
        // The length is given because QByteArray would otherwise stop at the zero byte itself and
        // the reader would never see the rest: 5 bytes of literal, the zero and 7 bytes of text
        // make 13.
        QTest::newRow("bytes end at the first zero byte")
            << QByteArray("{a:1}\0garbage", 13) << QByteArray("{\"a\":1}");
        QTest::newRow("a name given twice keeps its last value")
            << QByteArray("{a:1,b:2,a:3}") << QByteArray("{\"a\":3,\"b\":2}");
        QTest::newRow("nesting at the depth limit")
            << nested(JsonLiteralReader::defaultMaxDepth)
            << QByteArray(nested(JsonLiteralReader::defaultMaxDepth));
        // Quoting each name turns the reader's text into strict JSON, so both sides come from the
        // same generator and have the same depth.
        QTest::newRow("objects nested to the depth limit")
            << nestedObjects(JsonLiteralReader::defaultMaxDepth)
            << QByteArray(nestedObjects(JsonLiteralReader::defaultMaxDepth)).replace("a:", "\"a\":");
        QTest::newRow("arrays and objects nested to the depth limit")
            << nestedMixed(JsonLiteralReader::defaultMaxDepth)
            << QByteArray(nestedMixed(JsonLiteralReader::defaultMaxDepth)).replace("k:", "\"k\":");
    }

    void readsLiterals()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, strictJson);
        JsonLiteralReader reader;
        const JsonLiteralValue value = reader.parse(input);
        // Checked before the value so that a refused text fails with the reader's own message.
        QVERIFY2(reader.errorString().isEmpty(), qPrintable(reader.errorString()));
        QVERIFY(value == expected(strictJson.constData()));
    }

    void refusesEverythingElse_data()
    {
        QTest::addColumn<QByteArray>("input");

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("white space only") << QByteArray(" \n ");
        QTest::newRow("lone number") << QByteArray("1");
        QTest::newRow("lone string") << QByteArray("'a'");
        QTest::newRow("lone keyword") << QByteArray("true");
        QTest::newRow("two literals") << QByteArray("{}[]");
        QTest::newRow("text after the literal") << QByteArray("{a:1};alert(1)");
        QTest::newRow("script: call") << QByteArray("(function(){return {a:1}})()");
        QTest::newRow("script: expression value") << QByteArray("{a:1+1}");
        QTest::newRow("script: name as value") << QByteArray("{a:window}");
        QTest::newRow("script: undefined") << QByteArray("[undefined]");
        QTest::newRow("script: NaN and Infinity") << QByteArray("[NaN,Infinity]");
        QTest::newRow("script: function value") << QByteArray("{a:function(){}}");
        QTest::newRow("comment") << QByteArray("{/* x */a:1}");
        QTest::newRow("line comment") << QByteArray("// x\n{}");
        // Some refused forms are valid in a script, such as this comma, the number as a name and
        // the \x41 escape below. The reader takes a narrower grammar than ECMAScript, and
        // loosening it would break these rows.
        QTest::newRow("trailing comma in object") << QByteArray("{a:1,}");
        QTest::newRow("trailing comma in array") << QByteArray("[1,]");
        QTest::newRow("elision") << QByteArray("[,1]");
        QTest::newRow("numeric name") << QByteArray("{1:2}");
        QTest::newRow("missing colon") << QByteArray("{a 1}");
        QTest::newRow("missing value") << QByteArray("{a:}");
        QTest::newRow("missing comma") << QByteArray("[1 2]");
        QTest::newRow("unclosed object") << QByteArray("{a:1");
        QTest::newRow("unclosed array") << QByteArray("[1");
        QTest::newRow("mismatched brackets") << QByteArray("[1}");
        QTest::newRow("leading zero") << QByteArray("[01]");
        QTest::newRow("plus sign") << QByteArray("[+1]");
        QTest::newRow("bare fraction") << QByteArray("[.5]");
        QTest::newRow("bare point") << QByteArray("[1.]");
        QTest::newRow("hexadecimal") << QByteArray("[0x10]");
        QTest::newRow("empty exponent") << QByteArray("[1e]");
        QTest::newRow("minus alone") << QByteArray("[-]");
        QTest::newRow("unterminated string") << QByteArray("[\"abc]");
        QTest::newRow("mismatched quotes") << QByteArray("[\"abc']");
        QTest::newRow("raw line break in string") << QByteArray("[\"a\nb\"]");
        QTest::newRow("raw tab in string") << QByteArray("[\"a\tb\"]");
        QTest::newRow("unknown escape") << QByteArray("[\"\\x41\"]");
        QTest::newRow("short unicode escape") << QByteArray("[\"\\u12\"]");
        // The backslash is the last byte, so the reader has to notice the end of the input before
        // it looks for the escaped character.
        QTest::newRow("escape at the end") << QByteArray("[\"\\");
        QTest::newRow("one level too deep") << nested(JsonLiteralReader::defaultMaxDepth + 1);
        QTest::newRow("objects one level too deep") << nestedObjects(JsonLiteralReader::defaultMaxDepth + 1);
        QTest::newRow("arrays and objects one level too deep") << nestedMixed(JsonLiteralReader::defaultMaxDepth + 1);
    }

    void refusesEverythingElse()
    {
        QFETCH(QByteArray, input);
        JsonLiteralReader reader;
        const JsonLiteralValue value = reader.parse(input);
        QVERIFY(value.isUndefined());
        QVERIFY(!reader.errorString().isEmpty());
        // An offset is required for every refusal, even for the empty input, where there is no
        // byte to point at.
        QVERIFY(reader.errorOffset() >= 0);
        // The static shortcut must refuse the same texts as a reader object with its default
        // limits.
        QVERIFY(JsonLiteralReader::read(input).isUndefined());
    }

    void deepNestingNeverRecursesFar_data()
    {
        QTest::addColumn<QByteArray>("input");
        // Unclosed brackets would be refused at the end anyway; what counts is that the reader
        // gets there without using up the stack. The other rows are well formed, so depth alone is
        // the reason to refuse them.
        QTest::newRow("200,000 opening brackets") << QByteArray(200000, '[');
        QTest::newRow("200,000 nested arrays, closed") << nested(200000);
        QTest::newRow("200,000 nested objects") << nestedObjects(200000);
        QTest::newRow("200,000 levels of arrays and objects") << nestedMixed(200000);
    }

    void deepNestingNeverRecursesFar()
    {
        // In a helper process: should the depth limit ever break, the stack
        // overflow fails this test instead of stopping the whole run.
        QFETCH(QByteArray, input);
        const testsupport::HelperOutcome outcome =
            testsupport::runHelper({}, QProcessEnvironment::systemEnvironment(), input);
        // The checks go from the broadest failure to the narrowest, since an exit code or output
        // means little if the helper hung or crashed.
        QVERIFY2(outcome.finished, "the reader did not come back");
        QVERIFY2(!outcome.crashed, "the reader crashed");
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.output, QByteArray("refused"));
    }

    void limitsSizeAndValueCount()
    {
        JsonLiteralReader reader;
        // [1,2,3] is exactly 7 bytes and passes, while one space more makes 8 and fails. The text
        // with three accented letters has 7 characters but 10 bytes, as each letter takes two.
        reader.setMaxLength(7);
        QVERIFY(reader.parse(QByteArray("[1,2,3]")).isArray());
        QVERIFY(reader.parse(QByteArray("[1,2,3 ]")).isUndefined());
        // The limit counts the bytes that arrive, not the characters they make.
        QVERIFY(reader.parse(QByteArray("['\xc3\xa9\xc3\xa9\xc3\xa9']")).isUndefined());

        // The length limit is lifted first, because {a:{b:1}} already has 9 bytes and would be
        // refused for its size rather than judged by its values.
        reader.setMaxLength(JsonLiteralReader::defaultMaxLength);
        // Containers count as well as what they hold, but names do not: {a:{b:1}} makes 3 values,
        // the two objects and the number, and a second member makes 4.
        reader.setMaxValues(3); // the array and two elements
        QVERIFY(reader.parse(QByteArray("[1,[]]")).isArray());
        QVERIFY(reader.parse(QByteArray("[1,2,3]")).isUndefined());
        QVERIFY(reader.parse(QByteArray("{a:{b:1}}")).isObject());
        QVERIFY(reader.parse(QByteArray("{a:{b:1,c:2}}")).isUndefined());
    }

    void membersKeepTheOrderOfTheText()
    {
        // Also past the size at which objects start indexing their names.
        QByteArray text = "{b:1,a:2";
        QStringList order { QStringLiteral("b"), QStringLiteral("a") };
        // Together with b and a this makes 42 different names.
        for (int i = 0; i < 40; ++i) {
            text += ",k" + QByteArray::number(i) + ":" + QByteArray::number(i);
            order.append(QStringLiteral("k%1").arg(i));
        }
        // Both names exist already, so the later values replace the earlier ones but the names
        // keep their first places; order therefore gets no new entries.
        text += ",b:3,k5:'five'}";
        const JsonLiteralValue object = JsonLiteralReader::read(text);
        QCOMPARE(object.keys(), order);
        QCOMPARE(object.size(), order.size());
        QCOMPARE(object.value(QStringLiteral("b")).toInt32(), 3);
        QCOMPARE(object[QStringLiteral("k5")].toString(), QStringLiteral("five"));
        QVERIFY(object.value(QStringLiteral("missing")).isUndefined());
        QVERIFY(!object.contains(QStringLiteral("missing")));
        // Members are reached by name only; asking an object for a position gives undefined even
        // though it is not empty.
        QVERIFY(object.at(0).isUndefined());
    }

    void convertsAsEcmaScript_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("boolean");
        QTest::addColumn<qint32>("int32");
        QTest::addColumn<quint32>("uint32");
        QTest::addColumn<QString>("text");

        QTest::newRow("2^32 + 1 wraps") << QByteArray("4294967297") << true << 1 << 1u << "4294967297";
        // 2^31 lies above the signed range, so 2^32 is taken off and -2147483648 remains. The
        // expected value is written as a difference because 2147483648 does not fit an int before
        // the minus is applied.
        QTest::newRow("2^31 turns negative") << QByteArray("2147483648") << true << qint32(-2147483647 - 1) << 2147483648u << "2147483648";
        QTest::newRow("minus one") << QByteArray("-1") << true << -1 << 4294967295u << "-1";
        // The fraction is dropped first, giving -2, and the unsigned result is then 2^32 - 2 =
        // 4294967294.
        QTest::newRow("truncated towards zero") << QByteArray("-2.7") << true << -2 << 4294967294u << "-2.7";
        QTest::newRow("zero") << QByteArray("0") << false << 0 << 0u << "0";
        QTest::newRow("minus zero") << QByteArray("-0") << false << 0 << 0u << "0";
        // The value overflows to infinity, which is true as a boolean but becomes 0 as an integer.
        QTest::newRow("huge number is infinity") << QByteArray("1e400") << true << 0 << 0u << "Infinity";
        QTest::newRow("tiny number is zero") << QByteArray("1e-400") << false << 0 << 0u << "0";
        QTest::newRow("text of a number") << QByteArray("'12'") << true << 12 << 12u << "12";
        // The number ignores the white space around it, but the text keeps it. -12.5e1 is -125,
        // and 2^32 - 125 is 4294967171.
        QTest::newRow("text of a number with white space") << QByteArray("' -12.5e1\\n'") << true << -125 << 4294967171u << " -12.5e1\n";
        QTest::newRow("text of a hexadecimal number") << QByteArray("'0x1F'") << true << 31 << 31u << "0x1F";
        QTest::newRow("text of infinity") << QByteArray("'-Infinity'") << true << 0 << 0u << "-Infinity";
        QTest::newRow("text of no number") << QByteArray("'12px'") << true << 0 << 0u << "12px";
        QTest::newRow("text 'false' is true") << QByteArray("'false'") << true << 0 << 0u << "false";
        QTest::newRow("empty text") << QByteArray("''") << false << 0 << 0u << "";
        // Any text with at least one character is true, even though blank text converts to the
        // number 0.
        QTest::newRow("blank text is zero") << QByteArray("'  '") << true << 0 << 0u << "  ";
        QTest::newRow("true") << QByteArray("true") << true << 1 << 1u << "true";
        QTest::newRow("false") << QByteArray("false") << false << 0 << 0u << "false";
        QTest::newRow("null") << QByteArray("null") << false << 0 << 0u << "null";
        QTest::newRow("empty array") << QByteArray("[]") << true << 0 << 0u << "";
        // An array becomes a number by way of its text: ['7'] prints as 7 and then reads as 7,
        // while an empty array prints as empty text and gives 0.
        QTest::newRow("array of one number") << QByteArray("['7']") << true << 7 << 7u << "7";
        // Inner arrays are joined with the same comma and null prints as nothing, hence the two
        // commas in a row. The joined text is no number, so the integers are 0.
        QTest::newRow("nested array") << QByteArray("[1,[2,null],'x']") << true << 0 << 0u << "1,2,,x";
        QTest::newRow("object") << QByteArray("{a:1}") << true << 0 << 0u << "[object Object]";
    }

    void convertsAsEcmaScript()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, boolean);
        QFETCH(qint32, int32);
        QFETCH(quint32, uint32);
        QFETCH(QString, text);
        // The reader refuses a lone value at the top level, so each element is wrapped in an array
        // and taken out again.
        const JsonLiteralValue array = JsonLiteralReader::read("[" + element + "]");
        QVERIFY(array.isArray());
        const JsonLiteralValue value = array.at(0);
        QCOMPARE(value.toBoolean(), boolean);
        QCOMPARE(value.toInt32(), int32);
        QCOMPARE(value.toUint32(), uint32);
        QCOMPARE(value.toString(), text);
    }

    void undefinedConvertsAsEcmaScript()
    {
        const JsonLiteralValue missing = JsonLiteralReader::read("{}").value(QStringLiteral("a"));
        QVERIFY(missing.isUndefined() && missing.isNullOrUndefined());
        QCOMPARE(missing.toBoolean(), false);
        // NaN is unequal even to itself, so it needs isnan() rather than a comparison. As an
        // integer it becomes 0.
        QVERIFY(std::isnan(missing.toNumber()));
        QCOMPARE(missing.toInt32(), 0);
        QCOMPARE(missing.toString(), QStringLiteral("undefined"));
    }

    void printsNumbersAsEcmaScript_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");

        QTest::newRow("integer") << 42.0 << "42";
        QTest::newRow("fraction") << 123.456 << "123.456";
        QTest::newRow("shortest digits") << 0.1 << "0.1";
        QTest::newRow("sum with rounding error") << (0.1 + 0.2) << "0.30000000000000004";
        QTest::newRow("1e20 in full") << 1e20 << "100000000000000000000";
        QTest::newRow("21 digits in full") << 123456789012345680000.0 << "123456789012345680000";
        // Plain digits end below 1e21, so this row and the two above pin both sides of the switch
        // to an exponent. For small numbers the switch lies between 1e-6 and 1e-7, as the next
        // rows show.
        QTest::newRow("1e21 as exponent") << 1e21 << "1e+21";
        QTest::newRow("digits with exponent") << 1.5e300 << "1.5e+300";
        QTest::newRow("six places") << 0.000001 << "0.000001";
        QTest::newRow("seven places as exponent") << 1e-7 << "1e-7";
        QTest::newRow("negative with exponent") << -1.25e-7 << "-1.25e-7";
        // 2^53 + 1 has no double of its own; the literal is rounded to the even neighbour 2^53
        // before it is ever printed.
        QTest::newRow("beyond 2^53") << 9007199254740993.0 << "9007199254740992";
        QTest::newRow("smallest") << 5e-324 << "5e-324";
        QTest::newRow("largest") << 1.7976931348623157e308 << "1.7976931348623157e+308";
        QTest::newRow("NaN") << std::nan("") << "NaN";
        QTest::newRow("minus infinity") << -HUGE_VAL << "-Infinity";
    }

    void printsNumbersAsEcmaScript()
    {
        QFETCH(double, number);
        QFETCH(QString, text);
        QCOMPARE(JsonLiteralValue::numberToString(number), text);
        // Finite numbers must also survive the way back from text. NaN and infinity are compared
        // as text only.
        if (std::isfinite(number))
            QCOMPARE(JsonLiteralValue::stringToNumber(text), number);
    }

    void valuesAreCopiedNotLinked()
    {
        JsonLiteralValue array = JsonLiteralValue::array();
        array.append(JsonLiteralValue(1.0));
        const JsonLiteralValue before = array;
        // The argument is the array being changed, so its state before the call must be what gets
        // stored: the result is [1,[1]], with the text 1,1. A link to itself would make a cycle
        // that toString() could not finish.
        array.append(array);
        QCOMPARE(before.size(), 1);
        QCOMPARE(array.size(), 2);
        QCOMPARE(array.toString(), QStringLiteral("1,1"));

        JsonLiteralValue object = JsonLiteralValue::object();
        // The object is still empty when it is passed in, so the stored member has size 0 although
        // the outer object now has one.
        object.insert(QStringLiteral("self"), object);
        QVERIFY(object.value(QStringLiteral("self")).isObject());
        QCOMPARE(object.value(QStringLiteral("self")).size(), 0);
    }
};

// Registers readStandardInput() as the helper's entry, on which deepNestingNeverRecursesFar()
// depends.
LIRUNDA_TEST_MAIN_WITH_HELPER(TestJsonLiteral, readStandardInput)
#include "tst_jsonliteral.moc"
