// Start documents: the URL list, the start-document file, the command line,
// and the single-instance message as bytes on the wire.
#include "TestMain.h"

#include "core/UrlArray.h"

#include <QTemporaryFile>

Q_DECLARE_METATYPE(UrlArray)

namespace {

QList<QUrl> urlsOf(const QStringList& texts)
{
    QList<QUrl> urls;
    for (const QString& text : texts)
        urls.append(QUrl::fromEncoded(text.toUtf8()));
    return urls;
}

QByteArray record(quint16 code)
{
    return QByteArray(1, char(code >> 8)) + char(code & 0xff);
}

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

} // namespace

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
        out.urls.append(QUrl(QStringLiteral("http://left.over/")));
        QCOMPARE(list.getValid(out), !usable.isEmpty());
        QCOMPARE(out.urls, urlsOf(usable));
        QCOMPARE(list.isValid(), !usable.isEmpty());
    }

    void startDocumentFile()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("  https://a.example/one\r\n\r\n\thttp://b.example/two  \r\n   \r\nnot a web url\nftp://c.example/\n");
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
        arguments.replaceInStrings(QStringLiteral("@FILE@"), file.fileName());
        QCOMPARE(LirundaApplication::startUrlsFromArguments(arguments).urls, urlsOf(expected));
    }

    void messageBytes_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one usable URL of 9 bytes: 21 bytes")
            << QStringList { "http://a/" }
            << QByteArray::fromHex("0001" "00000001" "00000009") + "http://a/" + QByteArray::fromHex("0002");
        QTest::newRow("no usable URL: raise only") << QStringList { "ftp://a.example/" } << QByteArray::fromHex("0002");
        QTest::newRow("unusable ones left out")
            << QStringList { "mailto:x@y", "https://b/c" }
            << QByteArray::fromHex("0001" "00000001" "0000000b") + "https://b/c" + QByteArray::fromHex("0002");
    }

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

    void readingMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QList<QStringList>>("emitted");

        const QByteArray raise = record(2);
        QTest::newRow("list then raise")
            << record(1) + int32(2) + bytesField("https://a/1") + bytesField("ftp://b/") + raise
            << QList<QStringList> { { "https://a/1", "ftp://b/" } };
        QTest::newRow("raise alone") << raise << QList<QStringList> {};
        QTest::newRow("list without usable URL not emitted")
            << record(1) + int32(1) + bytesField("ftp://b/") + raise << QList<QStringList> {};
        QTest::newRow("unknown codes ignored")
            << record(7) + record(1) + int32(1) + bytesField("http://c/") << QList<QStringList> { { "http://c/" } };
        QTest::newRow("negative count gives an empty list") << record(1) + int32(-3) + raise << QList<QStringList> {};
        QTest::newRow("count larger than what follows: what arrived is handed over")
            << record(1) + int32(5) + bytesField("http://d/") << QList<QStringList> { { "http://d/" } };
        QTest::newRow("code 1 at the very end") << record(1) << QList<QStringList> {};
        QTest::newRow("one stray byte") << QByteArray(1, '\0') << QList<QStringList> {};
    }

    void readingMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(QList<QStringList>, emitted);
        LirundaApplication* application = LirundaApplication::instance();
        QList<QList<QUrl>> received;
        QMetaObject::Connection connection = connect(application, &LirundaApplication::incomingUrl, this,
                                                     [&received](UrlArray urls) { received.append(urls.urls); });
        application->readNamedPipeMessage(message);
        disconnect(connection);
        QCOMPARE(received.size(), emitted.size());
        for (int i = 0; i < emitted.size(); ++i)
            QCOMPARE(received.at(i), urlsOf(emitted.at(i)));
    }

    void oversizedListIsCapped()
    {
        QByteArray message = record(1) + int32(LirundaApplication::maxIncomingUrls + 10);
        for (int i = 0; i < LirundaApplication::maxIncomingUrls + 10; ++i)
            message += bytesField("http://e/" + QByteArray::number(i));
        message += record(1) + int32(1) + bytesField("http://after/");
        int count = 0;
        int lists = 0;
        QMetaObject::Connection connection = connect(LirundaApplication::instance(), &LirundaApplication::incomingUrl, this,
                                                     [&](UrlArray urls) { count += urls.urls.size(); ++lists; });
        LirundaApplication::instance()->readNamedPipeMessage(message);
        disconnect(connection);
        QCOMPARE(lists, 1);
        QCOMPARE(count, LirundaApplication::maxIncomingUrls);
    }
};

LIRUNDA_TEST_MAIN(TestStartDocuments)
#include "tst_startdocuments.moc"
