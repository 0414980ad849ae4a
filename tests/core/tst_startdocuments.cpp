// Start documents: the URL list, the start-document file, the command line,
// and the single-instance message as bytes on the wire.
#include "TestMain.h"

#include "core/NamedPipeMessage.h"
#include "core/UrlArray.h"

#include <QTemporaryFile>

// Checks how lists of start URLs are filtered, read from a file or the command line, and packed
// into and out of the byte message that one program instance sends another. Small helpers build
// messages by hand, so that reading is tested against bytes the program's own writer did not
// produce. Writing is checked both against fixed bytes and by reading the result back. Some tests
// call the parser directly, while others go through the application object and record the signals
// it emits. The limits on URLs and bytes get rows at and beyond their edges.
Q_DECLARE_METATYPE(UrlArray)

namespace {

// Turns texts into the QUrl values that results are compared with. Unusable or invalid texts keep
// their place in the list, so order and length match the input.
QList<QUrl> urlsOf(const QStringList& texts)
{
    QList<QUrl> urls;
    for (const QString& text : texts)
        urls.append(QUrl::fromEncoded(text.toUtf8()));
    return urls;
}

// The two-byte record code, high byte first: record(2) gives 00 02. Code 1 announces a URL list
// and code 2, which has no content of its own, raises the window.
QByteArray record(quint16 code)
{
    return QByteArray(1, char(code >> 8)) + char(code & 0xff);
}

// Relies on QDataStream writing big-endian by default, so int32(5) gives 00 00 00 05 on every
// platform.
QByteArray int32(qint32 value)
{
    QByteArray bytes;
    QDataStream(&bytes, QIODevice::WriteOnly) << value;
    return bytes;
}

QByteArray bytesField(const QByteArray& data)
{
    return int32(data.size()) + data;
}

// A URL record of count URLs http://h/<first>, http://h/<first + 1>, ...
QByteArray urlRecord(int count, int first = 0)
{
    // The local variable hides the function record() from its own initializer on, hence the code
    // spelled out in hex.
    QByteArray record = QByteArray::fromHex("0001") + int32(count);
    for (int i = 0; i < count; ++i)
        record += bytesField("http://h/" + QByteArray::number(first + i));
    return record;
}

QStringList numberedUrls(int count, int first = 0)
{
    QStringList urls;
    for (int i = 0; i < count; ++i)
        urls << QStringLiteral("http://h/%1").arg(first + i);
    return urls;
}

} // namespace

// Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once per
// row. Column names and types must agree with the QFETCH lines there.
class TestStartDocuments : public QObject
{
    Q_OBJECT

private slots:
    void usableUrls_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("usable");
        QTest::newRow("http and https kept in order")
            << QStringList { "https://a.example/1", "http://b.example/2" } << QStringList { "https://a.example/1", "http://b.example/2" };
        QTest::newRow("scheme in capitals is usable")
            << QStringList { "HTTPS://a.example/x" } << QStringList { "HTTPS://a.example/x" };
        // With nothing usable, getValid() must return false and still empty its output list.
        QTest::newRow("other schemes, empty and invalid dropped")
            << QStringList { "ftp://a.example/f", "", "file:///etc/passwd", "lirunda://localhost/about", "http://[bad" }
            << QStringList {};
    }

    void usableUrls()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, usable);
        UrlArray list;
        list.urls = urlsOf(given);
        UrlArray out;
        // Put in beforehand to show that getValid() replaces what the output list held instead of
        // appending to it.
        out.urls.append(QUrl(QStringLiteral("http://left.over/")));
        QCOMPARE(list.getValid(out), !usable.isEmpty());
        QCOMPARE(out.urls, urlsOf(usable));
        QCOMPARE(list.isValid(), !usable.isEmpty());
    }

    // Reading a file trims each line and skips blank ones but does not judge the rest: "not a web
    // url" and the ftp address stay in the list. Sorting out unusable URLs is left to getValid().
    // A file that cannot be opened gives an empty list.
    void startDocumentFile()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("  https://a.example/one\r\n\r\n\thttp://b.example/two  \r\n   \r\nnot a web url\nftp://c.example/\n");
        // The function under test opens the file again by name, so buffered text has to be written
        // out first.
        file.flush();
        const UrlArray urls = LirundaApplication::extractUrlFromFile(file.fileName());
        QCOMPARE(urls.urls, urlsOf({ "https://a.example/one", "http://b.example/two", "not a web url", "ftp://c.example/" }));
        QVERIFY(LirundaApplication::extractUrlFromFile(QStringLiteral("/no/such/file")).urls.isEmpty());
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("-uri takes the next argument") << QStringList { "prog", "-uri", "https://a.example/d%20x" }
                                                      << QStringList { "https://a.example/d%20x" };
        QTest::newRow("-uri as the last argument gives nothing") << QStringList { "prog", "-uri" } << QStringList {};
        // The file holds a different URL from the one after -uri, so the result shows which source
        // was used.
        QTest::newRow("-uri wins over a file path") << QStringList { "prog", "@FILE@", "-uri", "https://a.example/u" }
                                                   << QStringList { "https://a.example/u" };
        QTest::newRow("first argument names a start-document file") << QStringList { "prog", "@FILE@" }
                                                                    << QStringList { "https://f.example/from-file" };
        QTest::newRow("no arguments") << QStringList { "prog" } << QStringList {};
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("https://f.example/from-file\n");
        file.flush();
        // The temporary file has a name only once it is open, so the rows carry a placeholder that
        // is filled in here.
        arguments.replaceInStrings(QStringLiteral("@FILE@"), file.fileName());
        QCOMPARE(LirundaApplication::startUrlsFromArguments(arguments).urls, urlsOf(expected));
    }

    void messageBytes_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QByteArray>("expected");
        // 2 bytes of code, 4 of count, 4 of length, 9 of URL and 2 for the closing raise record
        // make 21.
        QTest::newRow("one usable URL of 9 bytes: 21 bytes")
            << QStringList { "http://a/" }
            << QByteArray::fromHex("0001" "00000001" "00000009") + "http://a/" + QByteArray::fromHex("0002");
        // A list with no usable URL gets no record at all, not one with count 0, yet the raise
        // record is still sent.
        QTest::newRow("no usable URL: raise only") << QStringList { "ftp://a.example/" } << QByteArray::fromHex("0002");
        QTest::newRow("unusable ones left out")
            << QStringList { "mailto:x@y", "https://b/c" }
            << QByteArray::fromHex("0001" "00000001" "0000000b") + "https://b/c" + QByteArray::fromHex("0002");
    }

    // Compares with fixed bytes, not by reading back, because a change made to writer and reader
    // alike would pass a round trip but no longer match these bytes.
    void messageBytes()
    {
        QFETCH(QStringList, urls);
        QFETCH(QByteArray, expected);
        UrlArray list;
        list.urls = urlsOf(urls);
        QByteArray message;
        LirundaApplication::writeNamedPipeMessage(message, list);
        QCOMPARE(message, expected);
    }

    // A URL given to a later start arrives in the running instance equal to
    // the one the start read, and the running side hands on what it read
    // unchanged, whatever bytes a sender wrote.
    void handedOverUrlArrivesExactly_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::newRow("fragment holding '#'") << QByteArray("http://b/##c");
        QTest::newRow("fragment holding '#' and '%23'") << QByteArray("http://b/#a#b%23c");
        QTest::newRow("query and fragment holding '#'") << QByteArray("http://b/p?a#b#c");
        QTest::newRow("lone percent signs") << QByteArray("http://b/%zz#%");
        QTest::newRow("space and braces") << QByteArray("http://b/a b{}");
        QTest::newRow("non-ASCII path") << QByteArray("http://b/\xc3\xa4");
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // c of "cher" would become part of \x9c.
        QTest::newRow("non-ASCII host") << QByteArray("http://B\xc3\x9c" "cher.example/");
        QTest::newRow("plain address") << QByteArray("https://a.example/d%20x?q=C%2B%2B");
    }

    // Sends the same bytes along three ways, the command line, a start-document file and a
    // message, and expects equal QUrl values from each. The command-line result is the reference
    // for the others.
    void handedOverUrlArrivesExactly()
    {
        QFETCH(QByteArray, given);
        const UrlArray sent = LirundaApplication::startUrlsFromArguments({ "prog", "-uri", QString::fromUtf8(given) });
        QCOMPARE(sent.urls.size(), 1);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(given + '\n');
        file.flush();
        QCOMPARE(LirundaApplication::extractUrlFromFile(file.fileName()).urls, sent.urls);

        // The URL list comes first and the raise record second.
        QList<NamedPipeMessage::Record> records = NamedPipeMessage::read(NamedPipeMessage::write(sent));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.first().urls.urls, sent.urls);
        QCOMPARE(records.first().urls.urls.first().toString(), sent.urls.first().toString());

        // The bytes as another sender may write them.
        records = NamedPipeMessage::read(record(1) + int32(1) + bytesField(given) + record(2));
        // The URL was put into this message unencoded, with its spaces, braces or non-ASCII bytes
        // as they are. Parsing must lead to the same value, and writing and reading that value
        // once more must not change it.
        const QList<QUrl> read = records.first().urls.urls;
        QCOMPARE(read, sent.urls);
        QCOMPARE(NamedPipeMessage::read(NamedPipeMessage::write(records.first().urls)).first().urls.urls, read);
    }

    void readingMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QList<QStringList>>("emitted");

        const QByteArray raise = record(2);
        // The ftp address is emitted too: one usable URL lets the whole list through unfiltered. A
        // list without any, as two rows further on, is not emitted.
        QTest::newRow("list then raise")
            << record(1) + int32(2) + bytesField("https://a/1") + bytesField("ftp://b/") + raise
            << QList<QStringList> { { "https://a/1", "ftp://b/" } };
        QTest::newRow("raise alone") << raise << QList<QStringList> {};
        QTest::newRow("list without usable URL not emitted")
            << record(1) + int32(1) + bytesField("ftp://b/") + raise << QList<QStringList> {};
        // An unknown code is passed over as just its two bytes, so reading goes on with the record
        // right behind it.
        QTest::newRow("unknown codes ignored")
            << record(7) + record(1) + int32(1) + bytesField("http://c/") << QList<QStringList> { { "http://c/" } };
        QTest::newRow("negative count gives an empty list") << record(1) + int32(-3) + raise << QList<QStringList> {};
        // The count promises five URLs and the data ends after one. That one is still emitted.
        QTest::newRow("count larger than what follows: what arrived is handed over")
            << record(1) + int32(5) + bytesField("http://d/") << QList<QStringList> { { "http://d/" } };
        QTest::newRow("code 1 at the very end") << record(1) << QList<QStringList> {};
        QTest::newRow("one stray byte") << QByteArray(1, '\0') << QList<QStringList> {};
    }

    // The received lists are compared right after the call, so this depends on the signal being
    // delivered before readNamedPipeMessage() returns.
    void readingMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(QList<QStringList>, emitted);
        LirundaApplication* application = LirundaApplication::instance();
        QList<QList<QUrl>> received;
        QMetaObject::Connection connection = connect(application, &LirundaApplication::incomingUrl, this,
                                                     [&received](UrlArray urls) { received.append(urls.urls); });
        application->readNamedPipeMessage(message);
        // The application object lives on after this test while the lambda refers to a local list.
        // Disconnecting comes before the comparisons because a failing QCOMPARE returns at once
        // and would leave the connection in place.
        disconnect(connection);
        QCOMPARE(received.size(), emitted.size());
        for (int i = 0; i < emitted.size(); ++i)
            QCOMPARE(received.at(i), urlsOf(emitted.at(i)));
    }

    // The first list alone goes past the limit, so the second, though it has a usable URL, comes
    // out empty and is not emitted. Hence one signal carrying exactly maxUrls URLs.
    void oversizedListIsCapped()
    {
        QByteArray message = record(1) + int32(NamedPipeMessage::maxUrls + 10);
        for (int i = 0; i < NamedPipeMessage::maxUrls + 10; ++i)
            message += bytesField("http://e/" + QByteArray::number(i));
        message += record(1) + int32(1) + bytesField("http://after/");
        int count = 0;
        int lists = 0;
        QMetaObject::Connection connection = connect(LirundaApplication::instance(), &LirundaApplication::incomingUrl, this,
                                                     [&](UrlArray urls) { count += urls.urls.size(); ++lists; });
        LirundaApplication::instance()->readNamedPipeMessage(message);
        disconnect(connection);
        QCOMPARE(lists, 1);
        QCOMPARE(count, NamedPipeMessage::maxUrls);
    }

    // The URL limit holds for a whole message, however it is split into
    // records, and what is dropped does not hide the records that follow.
    void messageRecords_data()
    {
        // The three list columns run in parallel, with one entry per record that reading should
        // return, the raise record included.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QList<QStringList>>("lists"); // the URLs of each record, in order
        QTest::addColumn<QList<bool>>("cut");          // whether each record lost URLs
        QTest::addColumn<QList<int>>("codes");

        const QByteArray raise = record(2);
        // 200 URLs leave room for 56 more, so the second record keeps 200 to 255, loses 44 and is
        // marked as cut. The 44 still have to be stepped over for the raise record to be found.
        QTest::newRow("two records share the limit")
            << urlRecord(200) + urlRecord(100, 200) + raise
            << QList<QStringList> { numberedUrls(200), numberedUrls(56, 200), {} } << QList<bool> { false, true, false }
            << QList<int> { 1, 1, 2 };
        QTest::newRow("records beyond the limit give nothing")
            << urlRecord(256) + urlRecord(100, 256) + urlRecord(100, 356) + raise
            << QList<QStringList> { numberedUrls(256), {}, {}, {} } << QList<bool> { false, true, true, false }
            << QList<int> { 1, 1, 1, 2 };
        // A length of ffffffff is QDataStream's mark for a null byte array, with no bytes behind
        // it. Skipping must move on by the four length bytes only, or the raise record would be
        // missed.
        QTest::newRow("null byte arrays are passed over beyond the limit")
            << urlRecord(256) + record(1) + int32(2) + QByteArray::fromHex("ffffffff") + bytesField("x") + raise
            << QList<QStringList> { numberedUrls(256), {}, {} } << QList<bool> { false, true, false } << QList<int> { 1, 1, 2 };
        // The length says 50, but only 11 bytes follow: 9 of URL and the 2 meant as a raise
        // record. Those 2 count as part of the broken URL, so no record with code 2 is returned.
        QTest::newRow("a record that breaks off keeps what arrived and ends the message")
            << urlRecord(3) + record(1) + int32(3) + bytesField("http://h/x") + int32(50) + "http://h/" + raise
            << QList<QStringList> { numberedUrls(3), { "http://h/x" } } << QList<bool> { false, true } << QList<int> { 1, 1 };
        // The limit is already used up, so the one URL is stepped over. The 2 bytes left are too
        // few for another length, and reading must end there instead of following the count.
        QTest::newRow("a huge count that breaks off past the limit")
            << urlRecord(256) + record(1) + int32(0x7fffffff) + bytesField("http://h/y") + raise
            << QList<QStringList> { numberedUrls(256), {} } << QList<bool> { false, true } << QList<int> { 1, 1 };
    }

    void messageRecords()
    {
        QFETCH(QByteArray, message);
        QFETCH(QList<QStringList>, lists);
        QFETCH(QList<bool>, cut);
        QFETCH(QList<int>, codes);
        const QList<NamedPipeMessage::Record> records = NamedPipeMessage::read(message);
        // Checked first because the loop uses the same index for the records and for the expected
        // lists.
        QCOMPARE(records.size(), codes.size());
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(int(records.at(i).code), codes.at(i));
            QCOMPARE(records.at(i).urls.urls, urlsOf(lists.at(i)));
            QCOMPARE(records.at(i).urls.truncated, cut.at(i));
        }
    }

    // A later start sends what fits into one message, in order, and knows
    // how much did not.
    void messageWrittenWithinTheLimits_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("leftOut");

        QTest::newRow("all of a short list") << numberedUrls(3) << 3 << 0;
        QTest::newRow("the first 256 of 300") << numberedUrls(300) << 256 << 44;
        // The limit applies to usable URLs, so 256 of them plus two others leave nothing out.
        QTest::newRow("unusable ones neither sent nor counted")
            << numberedUrls(256) + QStringList { "ftp://h/x", "mailto:a@b" } << 256 << 0;
        const QString long1 = QStringLiteral("http://h/a?") + QString(600 * 1024, QLatin1Char('a'));
        const QString long2 = QStringLiteral("http://h/b?") + QString(600 * 1024, QLatin1Char('b'));
        // Each long URL takes 614411 bytes, and one fits where two do not. The short third URL
        // would still fit, but it is left out as well: writing stops at the first URL that does
        // not fit, so what is sent is an unbroken start of the list.
        QTest::newRow("no more bytes than a message may hold") << QStringList { long1, long2, "http://h/c" } << 1 << 2;
    }

    void messageWrittenWithinTheLimits()
    {
        QFETCH(QStringList, urls);
        QFETCH(int, sent);
        QFETCH(int, leftOut);
        UrlArray list;
        list.urls = urlsOf(urls);
        // No row expects -1, so a count that write() did not set would show up.
        int notSent = -1;
        const QByteArray message = NamedPipeMessage::write(list, &notSent);
        QCOMPARE(notSent, leftOut);
        QVERIFY(message.size() <= NamedPipeMessage::maxBytes);

        const QList<NamedPipeMessage::Record> records = NamedPipeMessage::read(message);
        QCOMPARE(records.size(), 2);
        // Taking the first entries of the input works because the rows place unusable URLs after
        // the usable ones. A row that mixes them would need its own expected list.
        QCOMPARE(records.first().urls.urls, urlsOf(urls.mid(0, sent)));
        QVERIFY(!records.first().urls.truncated);
        // The raise record must be there even when the list was shortened, and its bytes count
        // towards the size checked above.
        QCOMPARE(int(records.last().code), int(NamedPipeMessage::raiseWindowCode));
    }

    // A start-document file gives at most as many URLs as one hand-over
    // carries, from at most 1 MiB of it, and says when it was cut.
    void startDocumentFileLimits_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("cut");

        // The newline after the last URL does not start a 257th line, so the file does not count
        // as cut.
        QTest::newRow("256 lines: all, not cut") << numberedUrls(256).join('\n').toLatin1() + '\n' << numberedUrls(256) << false;
        QTest::newRow("300 lines: the first 256, cut") << numberedUrls(300).join('\n').toLatin1() << numberedUrls(256) << true;
        // The 5000 leading newlines and the blank line after each URL use up none of the 256
        // places. The last URL has no newline and is still taken, since the file ends there.
        QTest::newRow("blank lines do not count")
            << QByteArray(5000, '\n') + numberedUrls(256).join("\r\n\n").toLatin1() << numberedUrls(256) << false;
        QTest::newRow("beyond 1 MiB: complete lines only, cut")
            << "http://h/0\n" + QByteArray(UrlArray::maxFileBytes - 20, ' ') + "\nhttp://h/1\nhttp://h/2\n"
            << numberedUrls(1) << true;
        // No line ends within the limit, so there is no complete line to take. The cut mark is
        // what tells this result from that of an empty file.
        QTest::newRow("one line longer than 1 MiB: nothing, cut")
            << "http://h/" + QByteArray(UrlArray::maxFileBytes, 'x') << QStringList() << true;
    }

    void startDocumentFileLimits()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, urls);
        QFETCH(bool, cut);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(content);
        file.flush();
        const UrlArray read = LirundaApplication::extractUrlFromFile(file.fileName());
        QCOMPARE(read.urls, urlsOf(urls));
        QCOMPARE(read.truncated, cut);
    }
};

LIRUNDA_TEST_MAIN(TestStartDocuments)
#include "tst_startdocuments.moc"
