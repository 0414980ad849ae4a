// The disk part of the network cache, through a real network manager and the
// fake service: replies that share a URL never pull a device from under each
// other, files on disk are read or dropped (never trusted, never a crash, a
// 304 revalidation included), clearing reaches neither the user's files
// behind a link nor responses still under way, and the expiry on its worker
// keeps the folder within its size without touching what replies write.
#include "FakeService.h"
#include "TestMain.h"
#include "network_support.h"

#include "network/CacheExpiryWorker.h"
#include "network/DiskCacheEntryCheck.h"
#include "network/ExpiringDiskCache.h"
#include "network/NetworkAccessManagerEx.h"
#include "network/NetworkDualCache.h"
#include "core/Constants.h"
#include "core/LirundaApplication.h"

#include <QDataStream>
#include <QDirIterator>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QThread>
#include <QWebSettings>
#include <QWebView>
#include <QtEndian>

#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

const int waitMs = 20000;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Sets a file's modification time, seconds before now.
void age(const QString& path, int seconds)
{
    const timeval now = { time(nullptr) - seconds, 0 };
    const timeval times[2] = { now, now };
    ::lutimes(QFile::encodeName(path).constData(), times);
}

// The entries' files below a cache folder and their bytes.
qint64 entryBytes(const QString& folder, int* files = nullptr)
{
    qint64 bytes = 0;
    int count = 0;
    QDirIterator it(folder + QStringLiteral("/data8"), { QStringLiteral("*.d") }, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++count;
    }
    if (files)
        *files = count;
    return bytes;
}

int filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size();
}

// A date as QDataStream writes it from Qt 5.2 on.
QByteArray dateBytes(qint8 kind, const QString& zone = QString())
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint64(QDate(2020, 1, 2).toJulianDay()) << quint32(3600000) << kind;
    if (kind == Qt::TimeZone)
        out << zone;
    return bytes;
}

// A cache file put together field by field, as a damaged or planted one may
// be: Qt's header, the metadata's fields, then the body.
struct PlantedFile
{
    QUrl url;
    QByteArray expiration = dateBytes(Qt::UTC); // in the past: a revalidation
    QByteArray attributes; // the whole map, count included; empty: none
    QNetworkCacheMetaData::RawHeaderList headers;
    bool compressed = false;
    QByteArray body;
    QByteArray packedTail; // after the zlib stream, inside its byte array

    QByteArray bytes() const
    {
        QByteArray file;
        QDataStream out(&file, QIODevice::WriteOnly);
        out << qint32(0xe8) << qint32(8) << qint32(out.version()) << url;
        file += expiration + dateBytes(Qt::UTC);
        QDataStream tail(&file, QIODevice::Append);
        tail << true;
        if (attributes.isEmpty())
            tail << quint32(0);
        else
            file += attributes;
        QDataStream rest(&file, QIODevice::Append);
        rest << headers << compressed;
        if (compressed)
            rest << qCompress(body) + packedTail;
        else
            file += body;
        return file;
    }
};

QByteArray oneAttribute(qint32 key, const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(1) << key << value;
    return bytes;
}

using Plant = std::function<QByteArray(const QUrl& url, const QByteArray& body)>;

// The program's network manager with its dual cache on a folder of its own.
struct Client
{
    explicit Client(const QString& folder)
        : manager(LirundaApplication::hardwareHasher())
    {
        cache = qobject_cast<NetworkDualCache*>(manager.cache());
        cache->setDiskCacheDirectory(folder);
        disk()->waitForExpiry(waitMs);
    }

    ExpiringDiskCache* disk() const { return cache->diskPart(); }

    QNetworkReply* get(const QUrl& url) { return manager.get(QNetworkRequest(url)); }

    // The body the cache hands out for the URL, or "none".
    QByteArray cached(const QUrl& url)
    {
        const std::unique_ptr<QIODevice> device(cache->data(url));
        return device ? device->readAll() : QByteArray("none");
    }

    NetworkAccessManagerEx manager;
    NetworkDualCache* cache = nullptr;
};

QByteArray fetched(QNetworkReply* reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(waitMs))
        return "timeout";
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray("error");
    reply->deleteLater();
    return body;
}

// Until the reply has written some of its body into the cache.
bool arriving(QNetworkReply* reply)
{
    return QTest::qWaitFor([&] { return reply->bytesAvailable() > 0; }, waitMs);
}

// Two addresses below the base whose entries share one file name: Qt names
// a file by eight base-36 characters of the URL's SHA-1, so a pair turns up
// within a few hundred thousand tries.
QPair<QUrl, QUrl> collidingUrls(const QUrl& base)
{
    QHash<QString, int> seen;
    const QString prefix = base.toString() + QStringLiteral("/collide/");
    for (int i = 0; i < 50000000; ++i) {
        const QUrl url(prefix + QString::number(i));
        const QString name = DiskCacheEntryCheck::relativePath(url);
        const auto found = seen.constFind(name);
        if (found != seen.constEnd())
            return { QUrl(prefix + QString::number(found.value())), url };
        seen.insert(name, i);
    }
    return {};
}

// The bytes this thread has read from files and sockets so far.
qint64 bytesReadByThisThread()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Plant)

class TestExpiringDiskCache : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    int m_paths = 0;

    QUrl freshUrl(const QString& name) { return m_service.url(QStringLiteral("/%1/%2").arg(name).arg(++m_paths)); }

private slots:
    void initTestCase() { QVERIFY(m_service.start()); }

    // Qt names an entry's file by eight characters of its URL's hash, which a
    // page can match with an address of its choosing: an entry answers only
    // the URL it holds, and the server is asked for any other.
    void anEntryAnswersOnlyItsOwnUrl()
    {
        const QPair<QUrl, QUrl> pair = collidingUrls(m_service.url(QStringLiteral("/poison")));
        QVERIFY(pair.first.isValid());
        QCOMPARE(DiskCacheEntryCheck::relativePath(pair.first), DiskCacheEntryCheck::relativePath(pair.second));
        m_service.route(pair.first.path(), FakeResponse::ok("planted by a page", "text/javascript").header("Cache-Control", "max-age=3600"));
        m_service.route(pair.second.path(), FakeResponse::ok("the service's script", "text/javascript").header("Cache-Control", "max-age=3600"));

        QTemporaryDir folder;
        {
            Client client(folder.path());
            QCOMPARE(fetched(client.get(pair.first)), QByteArray("planted by a page"));
            m_service.clearRequests();
            QCOMPARE(fetched(client.get(pair.second)), QByteArray("the service's script"));
            QCOMPARE(m_service.requestsTo(pair.second.path()).size(), 1);
            QCOMPARE(client.cached(pair.first), QByteArray("none"));
        }
        // The file now holds the second: after a restart the first is asked
        // for again.
        Client restarted(folder.path());
        QCOMPARE(restarted.cached(pair.second), QByteArray("the service's script"));
        m_service.clearRequests();
        QCOMPARE(fetched(restarted.get(pair.first)), QByteArray("planted by a page"));
        QCOMPARE(m_service.requestsTo(pair.first.path()).size(), 1);
    }

    // Qt revalidates an entry it found and, on "304 Not Modified", answers
    // with its body. Where the entry went meanwhile, the request goes again
    // past the cache: the caller never sees the 304 as an empty success.
    void notModifiedIsNeverAnEmptySuccess_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("its file deleted as the server is asked") << QStringLiteral("delete");
        QTest::newRow("its body found damaged, served fresh") << QStringLiteral("damage");
        QTest::newRow("kept in memory, cleared as the server is asked") << QStringLiteral("clear in memory");
        QTest::newRow("cleared as the server is asked") << QStringLiteral("clear");
    }

    void notModifiedIsNeverAnEmptySuccess()
    {
        QFETCH(QString, meanwhile);
        QTemporaryDir folder;
        Client client(folder.path());
        const QUrl url = freshUrl(QStringLiteral("notmodified"));
        const QString path = folder.path() + QStringLiteral("/data8/") + DiskCacheEntryCheck::relativePath(url);
        const bool damage = meanwhile == QLatin1String("damage");
        int full = 0;
        m_service.route(url.path(), [&](const FakeRequest& request) {
            if (request.hasHeader("If-None-Match")) {
                if (meanwhile == QLatin1String("delete"))
                    QFile::remove(path);
                else if (meanwhile.startsWith(QLatin1String("clear")))
                    client.cache->clear();
                return FakeResponse::withStatus(304).header("ETag", "\"v1\"");
            }
            FakeResponse response = FakeResponse::ok(QByteArray("version ").repeated(2000) + QByteArray::number(++full), "text/plain")
                                        .header("ETag", "\"v1\"")
                                        .header("Cache-Control", damage ? "max-age=3600" : "max-age=0, must-revalidate");
            if (meanwhile == QLatin1String("clear in memory"))
                response.header("cache-extension", "no-save");
            return response;
        });
        QCOMPARE(fetched(client.get(url)), QByteArray("version ").repeated(2000) + "1");
        if (damage) {
            // Text is stored compressed: a byte of its stream changed.
            QByteArray bytes = readAll(path);
            QVERIFY(!bytes.isEmpty());
            bytes[bytes.size() - 20] = char(bytes.at(bytes.size() - 20) ^ 0x5a);
            QVERIFY(writeAll(path, bytes));
        }

        m_service.clearRequests();
        QNetworkReply* reply = client.get(url);
        const QByteArray got = fetched(reply);
        QCOMPARE(got, QByteArray("version ").repeated(2000) + "2");
        const QList<FakeRequest> asked = m_service.requestsTo(url.path());
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).header("If-None-Match"), QByteArray("\"v1\""));
        QVERIFY(!asked.at(1).hasHeader("If-None-Match"));
        // What was asked for before a clearing is not kept.
        QCOMPARE(client.cached(url) == "none", meanwhile.startsWith(QLatin1String("clear")));
    }

    // Qt removes a URL from the cache for any other reply to it answered
    // with an error or "no-store" and for every request that changes it; the
    // program removes URLs too. The first reply's device stays sound.
    void secondReplyForTheUrlWhileTheFirstArrives_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<QByteArray>("type");

        // A PDF spools to a file in "prepared"; text stays in memory.
        QTest::newRow("503") << QByteArray("GET") << 503 << QByteArray("max-age=60") << QByteArray("application/pdf");
        QTest::newRow("503, text body in memory") << QByteArray("GET") << 503 << QByteArray("max-age=60") << QByteArray("text/plain");
        QTest::newRow("no-store") << QByteArray("GET") << 200 << QByteArray("no-store") << QByteArray("application/pdf");
        QTest::newRow("POST") << QByteArray("POST") << 200 << QByteArray() << QByteArray("application/pdf");
        QTest::newRow("PUT") << QByteArray("PUT") << 200 << QByteArray() << QByteArray("application/pdf");
        QTest::newRow("DELETE") << QByteArray("DELETE") << 200 << QByteArray() << QByteArray("application/pdf");
        QTest::newRow("custom verb") << QByteArray("PURGE") << 200 << QByteArray() << QByteArray("text/plain");
        QTest::newRow("the program removes it") << QByteArray() << 0 << QByteArray() << QByteArray("application/pdf");
    }

    void secondReplyForTheUrlWhileTheFirstArrives()
    {
        QFETCH(QByteArray, verb);
        QFETCH(int, status);
        QFETCH(QByteArray, cacheControl);
        QFETCH(QByteArray, type);

        QTemporaryDir folder;
        Client client(folder.path());
        const QUrl url = freshUrl(QStringLiteral("shared"));
        const QByteArray body = type == "text/plain" ? QByteArray("a line of text\n").repeated(20000) : noiseBody(300000, 1);
        auto rest = std::make_shared<FakeGate>();
        int asked = 0;
        m_service.route(url.path(), [&](const FakeRequest&) {
            if (asked++ == 0)
                return FakeResponse::ok(body, type).header("Cache-Control", "max-age=3600").pausedAt(1000, rest);
            FakeResponse second = FakeResponse::withStatus(status, QByteArray(), "second");
            if (!cacheControl.isEmpty())
                second.header("Cache-Control", cacheControl);
            return second;
        });

        QNetworkReply* first = client.get(url);
        QVERIFY(arriving(first));
        if (verb.isEmpty()) {
            client.cache->remove(url);
        } else {
            QNetworkRequest request(url);
            QNetworkReply* second = verb == "GET"  ? client.manager.get(request)
                : verb == "POST"                   ? client.manager.post(request, QByteArray("data"))
                : verb == "PUT"                    ? client.manager.put(request, QByteArray("data"))
                : verb == "DELETE"                 ? client.manager.deleteResource(request)
                                                   : client.manager.sendCustomRequest(request, verb, "data");
            QSignalSpy finished(second, &QNetworkReply::finished);
            QVERIFY(finished.wait(waitMs));
            delete second;
        }
        rest->open();
        QCOMPARE(fetched(first), body);
        // Whatever the cache keeps of it is whole.
        const QByteArray kept = client.cached(url);
        QVERIFY2(kept == "none" || kept == body, kept.left(40).constData());
        QVERIFY(client.disk()->waitForExpiry(waitMs));
        QTRY_COMPARE_WITH_TIMEOUT(filesIn(folder.path() + QStringLiteral("/prepared")), 0, waitMs);
    }

    void replyDeletedMidBodyLeavesNothing_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("spooled to a file") << QByteArray("application/pdf");
        QTest::newRow("held in memory") << QByteArray("text/plain");
    }

    void replyDeletedMidBodyLeavesNothing()
    {
        QFETCH(QByteArray, type);
        QTemporaryDir folder;
        Client client(folder.path());
        const QUrl url = freshUrl(QStringLiteral("deleted"));
        auto rest = std::make_shared<FakeGate>();
        m_service.route(url.path(), FakeResponse::ok(noiseBody(200000, 2), type).header("Cache-Control", "max-age=3600").pausedAt(5000, rest));
        QNetworkReply* reply = client.get(url);
        QVERIFY(arriving(reply));
        delete reply;
        rest->open();
        QCOMPARE(client.cached(url), QByteArray("none"));
        QTRY_COMPARE_WITH_TIMEOUT(filesIn(folder.path() + QStringLiteral("/prepared")), 0, waitMs);
        int files = -1;
        entryBytes(folder.path(), &files);
        QCOMPARE(files, 0);
    }

    // A file on disk is served only when it is a sound entry of its URL;
    // anything else is a miss and goes, and the answer comes from the
    // network. A sound stale entry is revalidated and served on 304.
    void filesOnDiskThenRevalidation_data()
    {
        QTest::addColumn<Plant>("plant");
        QTest::addColumn<bool>("sound");
        // Found only as the body is read: Qt has asked the server already.
        QTest::addColumn<bool>("bodyDamaged");

        const QNetworkCacheMetaData::RawHeaderList pdf{ { "Content-Type", "application/pdf" }, { "ETag", "\"v1\"" } };
        const auto plain = [pdf](const QUrl& url, const QByteArray& body) {
            PlantedFile file;
            file.url = url;
            file.headers = pdf;
            file.headers.append({ "Content-Length", QByteArray::number(body.size()) });
            file.body = body;
            return file;
        };
        QTest::newRow("sound, uncompressed") << Plant([plain](const QUrl& url, const QByteArray& body) { return plain(url, body).bytes(); })
                                             << true << false;
        QTest::newRow("sound, compressed") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.compressed = true;
            return file.bytes();
        }) << true << false;
        QTest::newRow("cut, uncompressed") << Plant([plain](const QUrl& url, const QByteArray& body) {
            const QByteArray bytes = plain(url, body).bytes();
            return bytes.left(bytes.size() - body.size() / 2);
        }) << false << false;
        QTest::newRow("cut, compressed") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.compressed = true;
            const QByteArray bytes = file.bytes();
            return bytes.left(bytes.size() - 100);
        }) << false << false;
        QTest::newRow("compressed body damaged") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.compressed = true;
            QByteArray bytes = file.bytes();
            bytes[bytes.size() - 50] = char(bytes.at(bytes.size() - 50) ^ 0x5a);
            return bytes;
        }) << false << true;
        // The stream holds another length than the one stated in front of it
        // (and in Content-Length).
        const auto inflatingTo = [plain](const QUrl& url, const QByteArray& body, int actual) {
            PlantedFile file = plain(url, body);
            file.compressed = true;
            file.body = QByteArray(actual, 'c');
            QByteArray bytes = file.bytes();
            qToBigEndian<quint32>(quint32(body.size()), bytes.data() + bytes.size() - qCompress(file.body).size());
            return bytes;
        };
        QTest::newRow("compressed, inflating to less than it states") << Plant([inflatingTo](const QUrl& url, const QByteArray& body) {
            return inflatingTo(url, body, body.size() / 2);
        }) << false << true;
        QTest::newRow("compressed, inflating to more than it states") << Plant([inflatingTo](const QUrl& url, const QByteArray& body) {
            return inflatingTo(url, body, body.size() * 2);
        }) << false << true;
        QTest::newRow("compressed, its checksum damaged") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.compressed = true;
            QByteArray bytes = file.bytes();
            bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x01);
            return bytes;
        }) << false << true;
        QTest::newRow("empty file") << Plant([](const QUrl&, const QByteArray&) { return QByteArray(); }) << false << false;
        QTest::newRow("foreign file") << Plant([](const QUrl&, const QByteArray&) { return QByteArray("%PDF-1.4 not ours"); })
                                      << false << false;
        QTest::newRow("another URL's entry under this name") << Plant([plain](const QUrl&, const QByteArray& body) {
            return plain(QUrl(QStringLiteral("http://example.com/other")), body).bytes();
        }) << false << false;
        QTest::newRow("another cache version") << Plant([plain](const QUrl& url, const QByteArray& body) {
            QByteArray bytes = plain(url, body).bytes();
            bytes[7] = 7;
            return bytes;
        }) << false << false;
        QTest::newRow("compressed length claimed at 4 GB") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.compressed = true;
            QByteArray bytes = file.bytes();
            const int framing = bytes.size() - qCompress(body).size();
            bytes[framing] = bytes[framing + 1] = bytes[framing + 2] = bytes[framing + 3] = char(0xff);
            return bytes;
        }) << false << false;
        QTest::newRow("header count of four billion") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.headers.clear();
            QByteArray bytes = file.bytes();
            // The count stands right before the compressed flag.
            const int count = bytes.size() - body.size() - 1 - 4;
            bytes[count] = bytes[count + 1] = bytes[count + 2] = char(0xff);
            return bytes;
        }) << false << false;
        QTest::newRow("expiry in a time zone that does not exist") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.expiration = dateBytes(Qt::TimeZone, QStringLiteral("Nowhere/Atlantis"));
            return file.bytes();
        }) << false << false;
        QTest::newRow("expiry in a time zone named by a path") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.expiration = dateBytes(Qt::TimeZone, QStringLiteral("../../../../dev/zero"));
            return file.bytes();
        }) << false << false;
        QTest::newRow("expiry in a real time zone") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.expiration = dateBytes(Qt::TimeZone, QStringLiteral("Europe/Berlin"));
            return file.bytes();
        }) << true << false;
        QTest::newRow("attribute key beyond the enumeration") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.attributes = oneAttribute(70000, 200);
            return file.bytes();
        }) << false << false;
        QTest::newRow("attribute holding an image") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.attributes = oneAttribute(QNetworkRequest::User, QImage(4, 4, QImage::Format_RGB32));
            return file.bytes();
        }) << false << false;
        QTest::newRow("attribute date in a time zone that does not exist") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            QDataStream out(&file.attributes, QIODevice::WriteOnly);
            out << quint32(1) << qint32(QNetworkRequest::User) << quint32(QMetaType::QDateTime) << qint8(0);
            file.attributes += dateBytes(Qt::TimeZone, QStringLiteral("Nowhere/Atlantis"));
            return file.bytes();
        }) << false << false;
    }

    void filesOnDiskThenRevalidation()
    {
        QFETCH(Plant, plant);
        QFETCH(bool, sound);
        QFETCH(bool, bodyDamaged);

        QTemporaryDir folder;
        const QUrl url = freshUrl(QStringLiteral("planted"));
        const QByteArray cachedBody = QByteArray("cached ").repeated(3000);
        const QByteArray networkBody = QByteArray("from the network ").repeated(1000);
        const QString path = folder.path() + QStringLiteral("/data8/") + DiskCacheEntryCheck::relativePath(url);
        QVERIFY(writeAll(path, plant(url, cachedBody)));

        // 304 for a request that names the tag of what was cached, else the
        // whole body.
        m_service.route(url.path(), [&](const FakeRequest& request) {
            const QByteArray tag = request.header("If-None-Match");
            if (tag == "\"v1\"" || tag == "\"v2\"")
                return FakeResponse::withStatus(304).header("ETag", tag).header("Cache-Control", "max-age=0");
            return FakeResponse::ok(networkBody, "application/pdf").header("ETag", "\"v2\"").header("Cache-Control", "max-age=0");
        });
        const QByteArray expected = sound ? cachedBody : networkBody;
        {
            Client client(folder.path());
            m_service.clearRequests();
            QCOMPARE(fetched(client.get(url)), expected);
            // A body found damaged as Qt reads it: its 304 is not taken, the
            // request goes again past the cache.
            const QList<FakeRequest> asked = m_service.requestsTo(url.path());
            QCOMPARE(asked.size(), bodyDamaged ? 2 : 1);
            QCOMPARE(asked.first().header("If-None-Match"), sound || bodyDamaged ? QByteArray("\"v1\"") : QByteArray());
            QCOMPARE(asked.last().header("If-None-Match"), sound ? QByteArray("\"v1\"") : QByteArray());
            // Stored again after the 304, or replaced by the network's answer.
            QCOMPARE(client.cached(url), expected);
            QCOMPARE(client.disk()->cacheSize(), entryBytes(folder.path()));
        }
        // After a restart it is served again, from the cache or revalidated.
        Client restarted(folder.path());
        m_service.clearRequests();
        QCOMPARE(fetched(restarted.get(url)), expected);
        QVERIFY(m_service.requestsTo(url.path()).isEmpty() || !m_service.lastRequest().header("If-None-Match").isEmpty());
    }

    // A 304 whose headers forbid storing: the metadata is not written back,
    // and the cached body still answers.
    void revalidationThatForbidsStoring()
    {
        QTemporaryDir folder;
        Client client(folder.path());
        const QUrl url = freshUrl(QStringLiteral("nostore304"));
        const QByteArray body = noiseBody(50000, 5);
        m_service.route(url.path(), [&](const FakeRequest& request) {
            if (request.hasHeader("If-None-Match"))
                return FakeResponse::withStatus(304).header("ETag", "\"a\"").header("Cache-Control", "no-store").header("X-Answer", "304");
            return FakeResponse::ok(body, "application/pdf").header("ETag", "\"a\"").header("Cache-Control", "max-age=0, must-revalidate");
        });
        QCOMPARE(fetched(client.get(url)), body);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(fetched(client.get(url)), body);
        QCOMPARE(client.disk()->cacheSize(), entryBytes(folder.path()));
        const QNetworkCacheMetaData kept = client.cache->metaData(url);
        QVERIFY(kept.isValid());
        for (const QNetworkCacheMetaData::RawHeader& header : kept.rawHeaders())
            QVERIFY(header.first != "X-Answer");
    }

    // The web engine on the same road: a page's script whose cached copy
    // went while the server was asked still runs.
    void aPagesScriptRevalidatedAfterItsEntryWentStillRuns()
    {
        QTemporaryDir folder;
        Client client(folder.path());
        const QUrl page = freshUrl(QStringLiteral("page"));
        const QUrl script = freshUrl(QStringLiteral("script"));
        const QString path = folder.path() + QStringLiteral("/data8/") + DiskCacheEntryCheck::relativePath(script);
        m_service.route(page.path(), FakeResponse::ok("<html><head><script src=\"" + script.toEncoded()
                                                      + "\"></script></head><body>page</body></html>")
                                         .header("Cache-Control", "no-store"));
        m_service.route(script.path(), [&](const FakeRequest& request) {
            if (request.hasHeader("If-None-Match")) {
                QFile::remove(path);
                return FakeResponse::withStatus(304).header("ETag", "\"s\"");
            }
            return FakeResponse::ok("document.title = 'script ran';", "text/javascript")
                .header("ETag", "\"s\"")
                .header("Cache-Control", "max-age=0, must-revalidate");
        });
        for (int load = 0; load < 2; ++load) {
            // Nothing of the engine's own memory between the loads.
            QWebSettings::clearMemoryCaches();
            QWebView view;
            view.page()->setNetworkAccessManager(&client.manager);
            QVERIFY(networktest::loadAndWait(view, page));
            QCOMPARE(view.title(), QStringLiteral("script ran"));
        }
        const QList<FakeRequest> asked = m_service.requestsTo(script.path());
        QCOMPARE(asked.size(), 3);
        QVERIFY(asked.at(1).hasHeader("If-None-Match"));
        QVERIFY(!asked.at(2).hasHeader("If-None-Match"));
    }

    // A 304 to the request sent past the cache has no body to answer with:
    // an error, and no further request.
    void notModifiedWithoutAnEntryIsAnError()
    {
        QTemporaryDir folder;
        Client client(folder.path());
        const QUrl url = freshUrl(QStringLiteral("always304"));
        const QString path = folder.path() + QStringLiteral("/data8/") + DiskCacheEntryCheck::relativePath(url);
        bool first = true;
        m_service.route(url.path(), [&](const FakeRequest&) {
            if (first) {
                first = false;
                return FakeResponse::ok("stored", "application/pdf").header("ETag", "\"e\"").header("Cache-Control", "max-age=0, must-revalidate");
            }
            QFile::remove(path);
            return FakeResponse::withStatus(304).header("ETag", "\"e\"");
        });
        QCOMPARE(fetched(client.get(url)), QByteArray("stored"));
        m_service.clearRequests();
        QNetworkReply* reply = client.get(url);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(waitMs));
        QCOMPARE(reply->error(), QNetworkReply::ProtocolFailure);
        QCOMPARE(reply->readAll(), QByteArray());
        QCOMPARE(m_service.requestsTo(url.path()).size(), 2);
        delete reply;
    }

    // The bounds hold where a body is not inflated (data(), before Qt reads
    // the file): what a file claims is never taken on trust.
    void claimsAreBoundedBeforeAnyBodyIsRead_data()
    {
        QTest::addColumn<Plant>("plant");
        QTest::addColumn<qint64>("maxBody");
        QTest::addColumn<bool>("sound");

        const auto pdf = [](const QUrl& url, const QByteArray& body, bool compressed) {
            PlantedFile file;
            file.url = url;
            file.headers = { { "Content-Type", "application/pdf" } };
            file.compressed = compressed;
            file.body = body;
            return file.bytes();
        };
        const QByteArray zeros(2 * 1024 * 1024, '\0');
        QTest::newRow("compressed, within the bound") << Plant([pdf, zeros](const QUrl& url, const QByteArray&) { return pdf(url, zeros, true); })
                                                      << qint64(4 * 1024 * 1024) << true;
        QTest::newRow("compressed, inflating past the bound") << Plant([pdf, zeros](const QUrl& url, const QByteArray&) {
            return pdf(url, zeros, true);
        }) << qint64(1024 * 1024) << false;
        QTest::newRow("compressed, claiming more than zlib can give") << Plant([pdf](const QUrl& url, const QByteArray&) {
            QByteArray bytes = pdf(url, QByteArray(100, 'x'), true);
            const int framing = bytes.size() - qCompress(QByteArray(100, 'x')).size();
            bytes[framing] = 0;
            bytes[framing + 1] = char(0x20); // 2 MiB
            bytes[framing + 2] = bytes[framing + 3] = 0;
            return bytes;
        }) << qint64(4 * 1024 * 1024) << false;
        QTest::newRow("uncompressed, past the bound") << Plant([pdf](const QUrl& url, const QByteArray&) {
            return pdf(url, QByteArray(2 * 1024 * 1024, 'x'), false);
        }) << qint64(1024 * 1024) << false;
        QTest::newRow("header longer than any header may be") << Plant([](const QUrl& url, const QByteArray&) {
            PlantedFile file;
            file.url = url;
            file.headers = { { "X-Long", QByteArray(DiskCacheEntryCheck::maxHeaderBytes, 'x') } };
            return file.bytes();
        }) << qint64(4 * 1024 * 1024) << false;
        QTest::newRow("head longer than a first read takes") << Plant([](const QUrl& url, const QByteArray&) {
            PlantedFile file;
            file.url = url;
            file.headers = { { "X-Long", QByteArray(20 * 1024, 'x') } };
            file.body = QByteArray(100 * 1024, 'b');
            return file.bytes();
        }) << qint64(4 * 1024 * 1024) << true;
        // Qt compresses only bodies of up to 3 MiB: a larger one would cost
        // every hit its inflation on the GUI thread.
        QTest::newRow("compressed text of 30 MiB, within the body's bound") << Plant([pdf](const QUrl& url, const QByteArray&) {
            return pdf(url, QByteArray(30 * 1024 * 1024, 'x'), true);
        }) << qint64(40 * 1024 * 1024) << false;
        QTest::newRow("compressed text of 3 MiB") << Plant([pdf](const QUrl& url, const QByteArray&) {
            return pdf(url, QByteArray(3 * 1024 * 1024, 'x'), true);
        }) << qint64(40 * 1024 * 1024) << true;
        QTest::newRow("compressed stream longer than zlib makes it") << Plant([](const QUrl& url, const QByteArray&) {
            PlantedFile file;
            file.url = url;
            file.compressed = true;
            file.body = "short";
            file.packedTail = QByteArray(4096, '\0');
            return file.bytes();
        }) << qint64(4 * 1024 * 1024) << false;
        const auto withLength = [](const QUrl& url, const QByteArray& body, int length, bool compressed) {
            PlantedFile file;
            file.url = url;
            file.headers = { { "Content-Type", "text/plain" }, { "Content-Length", QByteArray::number(length) } };
            file.compressed = compressed;
            file.body = body;
            return file.bytes();
        };
        QTest::newRow("body longer than its Content-Length") << Plant([withLength](const QUrl& url, const QByteArray&) {
            return withLength(url, QByteArray(100, 'x'), 50, false);
        }) << qint64(4 * 1024 * 1024) << false;
        QTest::newRow("compressed body longer than its Content-Length") << Plant([withLength](const QUrl& url, const QByteArray&) {
            return withLength(url, QByteArray(100, 'x'), 50, true);
        }) << qint64(4 * 1024 * 1024) << false;
        QTest::newRow("body as long as its Content-Length") << Plant([withLength](const QUrl& url, const QByteArray&) {
            return withLength(url, QByteArray(100, 'x'), 100, false);
        }) << qint64(4 * 1024 * 1024) << true;
    }

    void claimsAreBoundedBeforeAnyBodyIsRead()
    {
        QFETCH(Plant, plant);
        QFETCH(qint64, maxBody);
        QFETCH(bool, sound);
        QTemporaryDir folder;
        const QUrl url(QStringLiteral("http://example.com/claims"));
        const QString path = folder.filePath(DiskCacheEntryCheck::relativePath(url));
        QVERIFY(writeAll(path, plant(url, QByteArray())));
        QFile file;
        DiskCacheEntryCheck::Entry entry;
        QCOMPARE(DiskCacheEntryCheck::check(&file, path, url, maxBody, &entry) == DiskCacheEntryCheck::Verdict::Sound, sound);
    }

    // A length in a cache file is checked before anything of that length is
    // read: a file that claims half a gigabyte (sparse, costing nothing on
    // disk) is refused without reading it.
    void claimedLengthsAreCheckedBeforeTheyAreRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The length written right before these bytes is made to claim more.
        QTest::addColumn<QByteArray>("marker");

        // A text as QDataStream writes it, big-endian UTF-16, without its
        // length.
        const auto text = [](const QString& value) {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << value;
            return bytes.mid(4);
        };
        PlantedFile file;
        file.url = QUrl(QStringLiteral("http://example.com/claims"));
        QTest::newRow("the address") << file.bytes() << QByteArray("http://example.com/claims");
        file.headers = { { "X-Name", "@@value@@" } };
        QTest::newRow("a header's value") << file.bytes() << QByteArray("@@value@@");
        file.headers = { { "@@name@@", "value" } };
        QTest::newRow("a header's name") << file.bytes() << QByteArray("@@name@@");
        file.headers.clear();
        file.expiration = dateBytes(Qt::TimeZone, QStringLiteral("Europe/Berlin"));
        QTest::newRow("a time zone's name") << file.bytes() << text(QStringLiteral("Europe/Berlin"));
        file.expiration = dateBytes(Qt::UTC);
        file.attributes = oneAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QStringLiteral("@@reason@@"));
        QTest::newRow("an attribute's text") << file.bytes() << text(QStringLiteral("@@reason@@"));
        file.attributes = oneAttribute(QNetworkRequest::User, QByteArray("@@bytes@@"));
        QTest::newRow("an attribute's bytes") << file.bytes() << QByteArray("@@bytes@@");
    }

    void claimedLengthsAreCheckedBeforeTheyAreRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, marker);
        const int found = bytes.indexOf(marker);
        QVERIFY(found >= 4);
        qToBigEndian<quint32>(512u * 1024 * 1024, bytes.data() + found - 4);

        QTemporaryDir folder;
        const QUrl url(QStringLiteral("http://example.com/claims"));
        const QString path = folder.filePath(DiskCacheEntryCheck::relativePath(url));
        QVERIFY(writeAll(path, bytes));
        QVERIFY(QFile(path).resize(600LL * 1024 * 1024)); // sparse
        const qint64 before = bytesReadByThisThread();
        QVERIFY(before >= 0);
        QFile file;
        DiskCacheEntryCheck::Entry entry;
        QCOMPARE(DiskCacheEntryCheck::check(&file, path, url, 50 * 1024 * 1024, &entry), DiskCacheEntryCheck::Verdict::Damaged);
        const qint64 read = bytesReadByThisThread() - before;
        // The first part of the head is read, nothing of what the length claims.
        QVERIFY2(read < 64 * 1024, qPrintable(QString::number(read)));
    }

    void plantedNonFilesAreMissesAndGo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a pipe") << QStringLiteral("pipe");
        QTest::newRow("a link to a device") << QStringLiteral("device link");
        QTest::newRow("a link to a sound entry elsewhere") << QStringLiteral("entry link");
    }

    void plantedNonFilesAreMissesAndGo()
    {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        const QUrl url = freshUrl(QStringLiteral("nonfile"));
        const QString path = folder.path() + QStringLiteral("/data8/") + DiskCacheEntryCheck::relativePath(url);
        // Planted once the start's sweep is done: the lookup meets it.
        Client client(folder.path());
        QDir().mkpath(QFileInfo(path).path());
        if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("device link")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            PlantedFile file;
            file.url = url;
            file.headers = { { "Content-Type", "application/pdf" } };
            file.body = "elsewhere";
            QVERIFY(writeAll(elsewhere.filePath(QStringLiteral("entry.d")), file.bytes()));
            QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("entry.d")), path));
        }
        m_service.route(url.path(), FakeResponse::ok("from the network", "application/pdf"));
        QVERIFY(QFileInfo(path).isSymLink() || QFileInfo(path).exists());
        QVERIFY(!client.cache->metaData(url).isValid());
        QCOMPARE(client.cached(url), QByteArray("none"));
        QFileInfo gone(path);
        QVERIFY(!gone.exists() && !gone.isSymLink());
        QCOMPARE(fetched(client.get(url)), QByteArray("from the network"));
        QVERIFY(QFileInfo::exists(elsewhere.filePath(QStringLiteral("entry.d"))) == (kind == QLatin1String("entry link")));
    }

    // Clearing reaches only the cache's entries: a link in their folder, or
    // the folder itself being a link, is removed as a link.
    void clearingNeverFollowsALink_data()
    {
        QTest::addColumn<bool>("folderIsLink");
        QTest::newRow("a link among the entries") << false;
        QTest::newRow("the entries' folder is a link") << true;
    }

    void clearingNeverFollowsALink()
    {
        QFETCH(bool, folderIsLink);
        QTemporaryDir folder;
        QTemporaryDir users;
        const QString precious = users.filePath(QStringLiteral("sub/thesis.d"));
        QVERIFY(writeAll(precious, "the user's own"));
        const QString cookie = folder.path() + QStringLiteral("/Cookies/example.com");
        QVERIFY(writeAll(cookie, "a=1\n"));
        QVERIFY(QDir().mkpath(folder.path() + QStringLiteral("/data8/3")));
        if (folderIsLink)
            QVERIFY(QDir().rmpath(folder.path() + QStringLiteral("/data8/3")) && QFile::link(users.path(), folder.path() + QStringLiteral("/data8")));
        else
            QVERIFY(QFile::link(users.filePath(QStringLiteral("sub")), folder.path() + QStringLiteral("/data8/3/linked")));

        Client client(folder.path());
        const QUrl url = freshUrl(QStringLiteral("cleared"));
        m_service.route(url.path(), FakeResponse::ok("cached", "application/pdf").header("Cache-Control", "max-age=3600"));
        QCOMPARE(fetched(client.get(url)), QByteArray("cached"));
        QSignalSpy cleared(client.disk(), &ExpiringDiskCache::cleared);
        QThread* clearedOn = nullptr;
        // Direct: the thread that emits is recorded.
        connect(client.disk(), &ExpiringDiskCache::cleared, this, [&clearedOn] { clearedOn = QThread::currentThread(); },
                Qt::DirectConnection);
        client.cache->clear();
        QCOMPARE(client.cached(url), QByteArray("none"));
        QCOMPARE(client.disk()->cacheSize(), qint64(0));
        QVERIFY(cleared.wait(waitMs));
        QCOMPARE(cleared.takeFirst().at(0).toBool(), true);
        QCOMPARE(clearedOn, QCoreApplication::instance()->thread());
        QCOMPARE(readAll(precious), QByteArray("the user's own"));
        QCOMPARE(readAll(cookie), QByteArray("a=1\n"));
        QVERIFY(QFileInfo(folder.path() + QStringLiteral("/data8")).isDir());
        QVERIFY(!QFileInfo(folder.path() + QStringLiteral("/data8")).isSymLink());
        const QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(left, (QStringList{ QStringLiteral("Cookies"), QStringLiteral("data8"), QStringLiteral("prepared") }));
        // The cache goes on storing.
        const QUrl next = freshUrl(QStringLiteral("after"));
        m_service.route(next.path(), FakeResponse::ok("after", "application/pdf").header("Cache-Control", "max-age=3600"));
        QCOMPARE(fetched(client.get(next)), QByteArray("after"));
        QCOMPARE(client.cached(next), QByteArray("after"));
    }

    // A response asked for before "Clear private data" is not kept, whether
    // its body or even its head arrives after the clearing.
    void clearingWhileResponsesAreUnderWay_data()
    {
        QTest::addColumn<bool>("headArrived");
        QTest::addColumn<QByteArray>("extension");
        QTest::newRow("body arriving") << true << QByteArray();
        QTest::newRow("head not yet arrived") << false << QByteArray();
        QTest::newRow("head not yet arrived, kept in memory only") << false << QByteArray("no-save");
    }

    void clearingWhileResponsesAreUnderWay()
    {
        QFETCH(bool, headArrived);
        QFETCH(QByteArray, extension);
        NetworkAccessManagerEx* manager = networktest::manager();
        auto* cache = qobject_cast<NetworkDualCache*>(manager->cache());
        QVERIFY(cache);
        const QUrl url = freshUrl(QStringLiteral("underway"));
        const QUrl later = freshUrl(QStringLiteral("asked-after"));
        auto gate = std::make_shared<FakeGate>();
        // Over 128 KiB: Qt writes it into the cache as it arrives (a smaller
        // body only once it is whole).
        FakeResponse response = FakeResponse::ok(noiseBody(300000, 3), "application/pdf").header("Cache-Control", "max-age=3600");
        if (!extension.isEmpty())
            response.header("cache-extension", extension);
        m_service.route(url.path(), headArrived ? response.pausedAt(2000, gate) : response.heldBy(gate));
        m_service.route(later.path(), response.heldBy(gate));

        QNetworkReply* reply = manager->get(QNetworkRequest(url));
        if (headArrived)
            QVERIFY(arriving(reply));
        else
            QTRY_VERIFY_WITH_TIMEOUT(!m_service.requestsTo(url.path()).isEmpty(), waitMs);
        QSignalSpy cleared(cache->diskPart(), &ExpiringDiskCache::cleared);
        cache->clear();
        QNetworkReply* askedAfter = manager->get(QNetworkRequest(later));
        gate->open();
        QCOMPARE(fetched(reply), noiseBody(300000, 3));
        QCOMPARE(fetched(askedAfter), noiseBody(300000, 3));
        QTRY_VERIFY_WITH_TIMEOUT(!cleared.isEmpty(), waitMs);

        const std::unique_ptr<QIODevice> kept(cache->data(url));
        QVERIFY(!kept);
        // What was asked for after the clearing is kept as usual.
        const std::unique_ptr<QIODevice> keptLater(cache->data(later));
        QVERIFY(keptLater);
        // Nor after a restart.
        ExpiringDiskCache restarted;
        restarted.setCacheDirectory(cache->diskCacheDirectory());
        QVERIFY(!restarted.metaData(url).isValid());
        cache->clear();
    }

    // At its size the folder loses its oldest entries down to 90 %, on the
    // worker; an entry too large for the cache goes by itself.
    void expiryKeepsTheFolderWithinItsSize()
    {
        QTemporaryDir folder;
        const qint64 maximum = 400 * 1024;
        // An entry planted far larger than the cache, as new as can be: it
        // must not push every good entry out.
        const QUrl huge = freshUrl(QStringLiteral("huge"));
        const QString hugePath = folder.path() + QStringLiteral("/data8/") + DiskCacheEntryCheck::relativePath(huge);
        PlantedFile hugeFile;
        hugeFile.url = huge;
        hugeFile.headers = { { "Content-Type", "application/pdf" } };
        QVERIFY(writeAll(hugePath, hugeFile.bytes()));
        QVERIFY(QFile(hugePath).resize(300LL * 1024 * 1024)); // sparse
        // Left in "prepared" by an earlier run that ended mid-response.
        QVERIFY(writeAll(folder.path() + QStringLiteral("/prepared/abcdef.d"), "half a response"));
        age(folder.path() + QStringLiteral("/prepared/abcdef.d"), 3600);

        Client client(folder.path());
        client.disk()->setMaximumCacheSize(maximum);
        QVERIFY(client.disk()->waitForExpiry(waitMs));
        QVERIFY(!QFileInfo::exists(hugePath));
        QCOMPARE(filesIn(folder.path() + QStringLiteral("/prepared")), 0);

        QList<QUrl> urls;
        QList<QThread*> sweptOn;
        // Direct: the thread that emits is recorded.
        connect(client.disk(), &ExpiringDiskCache::swept, this, [&sweptOn] { sweptOn << QThread::currentThread(); },
                Qt::DirectConnection);
        for (int i = 0; i < 40; ++i) {
            const QUrl url = freshUrl(QStringLiteral("fill"));
            urls << url;
            m_service.route(url.path(), FakeResponse::ok(noiseBody(30000, 10 + quint32(i)), "application/pdf")
                                            .header("Cache-Control", "max-age=3600"));
            QCOMPARE(fetched(client.get(url)), noiseBody(30000, 10 + quint32(i)));
            // A slow disk for a while: the sweep lags behind the responses.
            client.disk()->holdExpiry(i % 10 < 5);
        }
        client.disk()->holdExpiry(false);
        QVERIFY(client.disk()->waitForExpiry(waitMs));
        // Once more, in case the last response brought it to its bound.
        client.disk()->setMaximumCacheSize(maximum);
        QVERIFY(client.disk()->waitForExpiry(waitMs));
        QVERIFY(!sweptOn.isEmpty());
        for (QThread* thread : qAsConst(sweptOn))
            QCOMPARE(thread, QCoreApplication::instance()->thread());
        QCOMPARE(client.cached(urls.first()), QByteArray("none"));
        QCOMPARE(client.cached(urls.last()), noiseBody(30000, 49));
        // The size kept while responses and sweeps overlap is near enough to
        // start the next sweep in time; the next start measures it exactly
        // and brings the folder within its bound.
        QVERIFY2(entryBytes(folder.path()) < 2 * maximum, qPrintable(QString::number(entryBytes(folder.path()))));
        Client restarted(folder.path());
        restarted.disk()->setMaximumCacheSize(maximum);
        QVERIFY(restarted.disk()->waitForExpiry(waitMs));
        QCOMPARE(restarted.disk()->cacheSize(), entryBytes(folder.path()));
        QVERIFY2(entryBytes(folder.path()) < maximum, qPrintable(QString::number(entryBytes(folder.path()))));
    }

    // A sweep never deletes what a reply is writing into, even with the
    // cache far over its size.
    void expiryLeavesResponsesUnderWayAlone()
    {
        QTemporaryDir folder;
        Client client(folder.path());
        const QUrl url = freshUrl(QStringLiteral("writing"));
        auto rest = std::make_shared<FakeGate>();
        const QByteArray body = noiseBody(300000, 4);
        m_service.route(url.path(), FakeResponse::ok(body, "application/pdf").header("Cache-Control", "max-age=3600").pausedAt(4000, rest));
        QNetworkReply* reply = client.get(url);
        QVERIFY(arriving(reply));
        // Every entry is too large for a cache of one byte.
        client.disk()->setMaximumCacheSize(1);
        QVERIFY(client.disk()->waitForExpiry(waitMs));
        client.disk()->setMaximumCacheSize(50 * 1024 * 1024);
        rest->open();
        QCOMPARE(fetched(reply), body);
        QCOMPARE(client.cached(url), body);
    }

    // An entry larger than the cache may hold goes by itself, however new:
    // it never pushes the older, good entries out.
    void anEntryTooLargeGoesAlone()
    {
        QTemporaryDir folder;
        QList<QUrl> urls;
        {
            Client client(folder.path());
            for (int i = 0; i < 3; ++i) {
                urls << freshUrl(QStringLiteral("good"));
                m_service.route(urls.last().path(), FakeResponse::ok(noiseBody(30000, 60 + quint32(i)), "application/pdf")
                                                        .header("Cache-Control", "max-age=3600"));
                QCOMPARE(fetched(client.get(urls.last())), noiseBody(30000, 60 + quint32(i)));
            }
        }
        for (const QUrl& url : qAsConst(urls))
            age(folder.path() + QStringLiteral("/data8/") + DiskCacheEntryCheck::relativePath(url), 600);
        const QUrl huge = freshUrl(QStringLiteral("huge"));
        const QString hugePath = folder.path() + QStringLiteral("/data8/") + DiskCacheEntryCheck::relativePath(huge);
        PlantedFile hugeFile;
        hugeFile.url = huge;
        QVERIFY(writeAll(hugePath, hugeFile.bytes()));
        QVERIFY(QFile(hugePath).resize(300LL * 1024 * 1024)); // sparse
        // The next start's sweep.
        Client restarted(folder.path());
        QVERIFY(!QFileInfo::exists(hugePath));
        for (int i = 0; i < urls.size(); ++i)
            QCOMPARE(restarted.cached(urls.at(i)), noiseBody(30000, 60 + quint32(i)));
        QCOMPARE(restarted.disk()->cacheSize(), entryBytes(folder.path()));
    }

    // A cache at exactly its size is at its bound: the oldest entries go.
    void expiryStartsAtTheBound()
    {
        QTemporaryDir folder;
        for (int i = 0; i < 10; ++i) {
            const QString path = folder.path() + QStringLiteral("/data8/%1/entry%2.d").arg(i % 16, 0, 16).arg(i);
            QVERIFY(writeAll(path, QByteArray(1000, 'x')));
            age(path, 1000 - i);
        }
        Client client(folder.path());
        QCOMPARE(client.disk()->cacheSize(), qint64(10000));
        client.disk()->setMaximumCacheSize(10000);
        QVERIFY(client.disk()->waitForExpiry(waitMs));
        // Down below 90 %: the two oldest went.
        QCOMPARE(entryBytes(folder.path()), qint64(8000));
        QVERIFY(!QFileInfo::exists(folder.path() + QStringLiteral("/data8/0/entry0.d")));
        QVERIFY(QFileInfo::exists(folder.path() + QStringLiteral("/data8/9/entry9.d")));
    }

    // A sweep deletes the cache's own files only: a link among the entries
    // goes as a link, and entries in a folder that is a link (someone
    // else's folder) are never deleted.
    void expiryNeverFollowsALink_data()
    {
        QTest::addColumn<bool>("folderIsLink");
        QTest::newRow("a link among the entries") << false;
        QTest::newRow("the entries' folder is a link") << true;
    }

    void expiryNeverFollowsALink()
    {
        QFETCH(bool, folderIsLink);
        QTemporaryDir folder;
        QTemporaryDir users;
        const QString precious = users.filePath(QStringLiteral("3/thesis.d"));
        QVERIFY(writeAll(precious, QByteArray(200 * 1024, 't')));
        age(precious, 3600);
        const QString link = folder.path() + QStringLiteral("/data8/5/linked.d");
        if (folderIsLink) {
            QVERIFY(QFile::link(users.path(), folder.path() + QStringLiteral("/data8")));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(link).path()));
            QVERIFY(QFile::link(precious, link));
        }
        Client client(folder.path());
        // The start's sweep, well within the size, has removed the link.
        if (!folderIsLink) {
            const QFileInfo gone(link);
            QVERIFY(!gone.exists() && !gone.isSymLink());
        }
        // Far over its size.
        client.disk()->setMaximumCacheSize(100 * 1024);
        QVERIFY(client.disk()->waitForExpiry(waitMs));
        QCOMPARE(readAll(precious), QByteArray(200 * 1024, 't'));
    }

    // A clearing makes what the worker had under way stale: a sweep begun
    // before it reports nothing, and of two clearings in a row only the
    // last one's word comes.
    void aClearingMakesEarlierResultsStale()
    {
        QTemporaryDir folder;
        Client client(folder.path());
        for (int i = 0; i < 2; ++i) {
            const QUrl url = freshUrl(QStringLiteral("stale"));
            m_service.route(url.path(), FakeResponse::ok(noiseBody(20000, 70 + quint32(i)), "application/pdf")
                                            .header("Cache-Control", "max-age=3600"));
            QCOMPARE(fetched(client.get(url)), noiseBody(20000, 70 + quint32(i)));
        }
        QVERIFY(client.disk()->waitForExpiry(waitMs));
        QSignalSpy swept(client.disk(), &ExpiringDiskCache::swept);
        QSignalSpy cleared(client.disk(), &ExpiringDiskCache::cleared);
        client.disk()->holdExpiry(true);
        // Over its bound: a sweep is given to the worker, which holds it.
        client.disk()->setMaximumCacheSize(1);
        QCoreApplication::sendPostedEvents(client.disk(), QEvent::MetaCall);
        client.cache->clear();
        client.cache->clear();
        client.disk()->setMaximumCacheSize(50 * 1024 * 1024);
        client.disk()->holdExpiry(false);
        QVERIFY(client.disk()->waitForExpiry(waitMs));
        QCOMPARE(swept.count(), 0);
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(client.disk()->cacheSize(), qint64(0));
    }

    // Files Qt's own disk cache writes, plain and compressed, with their
    // attributes, after a 304 has rewritten them, and whatever Qt made of a
    // compressed transfer, pass the check and serve the same; and what this
    // cache rewrites, Qt's own reads back.
    void filesOfQtsOwnCacheReadBothWays()
    {
        QTemporaryDir folder;
        const QByteArray text = QByteArray("a line of text\n").repeated(5000);
        const QByteArray pdf = noiseBody(60000, 80);
        struct Case
        {
            QUrl url;
            QByteArray body;
        };
        QList<Case> cases;
        const auto add = [&](const QString& name, const QByteArray& body, const FakeResponse& response) {
            const QUrl url = freshUrl(name);
            m_service.route(url.path(), [response](const FakeRequest& request) {
                if (request.hasHeader("If-None-Match"))
                    return FakeResponse::withStatus(304).header("ETag", "\"q\"").header("X-Revalidated", "yes")
                        .header("Content-Length", "0");
                return response;
            });
            cases.append({ url, body });
        };
        add(QStringLiteral("qt-plain"), pdf, FakeResponse::ok(pdf, "application/pdf").header("Cache-Control", "max-age=3600"));
        add(QStringLiteral("qt-text"), text, FakeResponse::ok(text, "text/plain").header("Cache-Control", "max-age=3600"));
        add(QStringLiteral("qt-deflated"), text,
            FakeResponse::ok(qCompress(text).mid(4), "text/plain").header("Content-Encoding", "deflate").header("Cache-Control", "max-age=3600"));
        add(QStringLiteral("qt-revalidated-text"), text,
            FakeResponse::ok(text, "text/plain").header("ETag", "\"q\"").header("Cache-Control", "max-age=0, must-revalidate"));
        add(QStringLiteral("qt-revalidated-plain"), pdf,
            FakeResponse::ok(pdf, "application/pdf").header("ETag", "\"q\"").header("Cache-Control", "max-age=0, must-revalidate"));
        {
            QNetworkAccessManager manager;
            auto* qtCache = new QNetworkDiskCache;
            qtCache->setCacheDirectory(folder.path());
            manager.setCache(qtCache);
            for (const Case& entry : qAsConst(cases)) {
                QCOMPARE(fetched(manager.get(QNetworkRequest(entry.url))), entry.body);
                if (entry.url.path().contains(QLatin1String("revalidated"))) {
                    QCOMPARE(fetched(manager.get(QNetworkRequest(entry.url))), entry.body);
                    QVERIFY(qtCache->metaData(entry.url).rawHeaders().contains(qMakePair(QByteArray("X-Revalidated"), QByteArray("yes"))));
                }
            }
        }
        ExpiringDiskCache ours;
        ours.setCacheDirectory(folder.path());
        QVERIFY(ours.waitForExpiry(waitMs));
        QNetworkDiskCache qts;
        qts.setCacheDirectory(folder.path());
        for (const Case& entry : qAsConst(cases)) {
            const QByteArray name = entry.url.path().toUtf8();
            const QNetworkCacheMetaData metaData = ours.metaData(entry.url);
            QVERIFY2(metaData.isValid(), name.constData());
            QVERIFY2(metaData == qts.metaData(entry.url), name.constData());
            QVERIFY(metaData.attributes().contains(QNetworkRequest::HttpStatusCodeAttribute));
            std::unique_ptr<QIODevice> body(ours.data(entry.url));
            QVERIFY2(body && body->readAll() == entry.body, name.constData());

            // Rewritten here, read by Qt's own.
            QNetworkCacheMetaData revised = metaData;
            QNetworkCacheMetaData::RawHeaderList headers = revised.rawHeaders();
            headers.append(qMakePair(QByteArray("X-Rewritten"), QByteArray("here")));
            revised.setRawHeaders(headers);
            ours.updateMetaData(revised);
            // A cache of Qt's of its own: Qt keeps the last entry it read.
            QNetworkDiskCache reader;
            reader.setCacheDirectory(folder.path());
            QVERIFY2(reader.metaData(entry.url) == revised, name.constData());
            body.reset(reader.data(entry.url));
            QVERIFY2(body && body->readAll() == entry.body, name.constData());
            QVERIFY2(ours.metaData(entry.url) == revised, name.constData());
        }
    }

    // Clear private data: a response asked for before it is not kept, also
    // when it comes through a redirect the program follows, or through a
    // request sent again after its first try went unanswered: both are new
    // requests made after the clearing.
    void clearingReachesHopsAndRequestsSentAgain_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::newRow("a redirect the program follows") << true;
        QTest::newRow("a request sent again") << false;
    }

    void clearingReachesHopsAndRequestsSentAgain()
    {
        QFETCH(bool, redirect);
        QTemporaryDir folder;
        Client client(folder.path());
        const QUrl first = freshUrl(QStringLiteral("before-clearing"));
        const QUrl target = redirect ? freshUrl(QStringLiteral("redirected")) : first;
        int asked = 0;
        m_service.route(first.path(), [&](const FakeRequest&) {
            if (asked++ == 0)
                client.cache->clear();
            if (redirect)
                return FakeResponse::redirect(target.toEncoded());
            if (asked == 1)
                return FakeResponse::dropped();
            return FakeResponse::ok("asked before the clearing", "application/pdf").header("Cache-Control", "max-age=3600");
        });
        if (redirect)
            m_service.route(target.path(), FakeResponse::ok("asked before the clearing", "application/pdf").header("Cache-Control", "max-age=3600"));
        QNetworkRequest request(first);
        request.setAttribute(NetworkAccessManagerEx::redirectionAttribute, rawHeaders::redirection::name);
        QCOMPARE(fetched(client.manager.get(request)), QByteArray("asked before the clearing"));
        QCOMPARE(client.cached(target), QByteArray("none"));
        // What is asked for after it is kept as usual.
        QCOMPARE(fetched(client.manager.get(request)), QByteArray("asked before the clearing"));
        QCOMPARE(client.cached(target), QByteArray("asked before the clearing"));
    }

    // Quitting stops the worker at the file it is at: queued sweeps and
    // deletions are dropped, nothing is delivered after, and what a clearing
    // left is deleted at the next start.
    void quittingDoesNotWaitForTheWorker()
    {
        QTemporaryDir folder;
        const QUrl url = freshUrl(QStringLiteral("quit"));
        m_service.route(url.path(), FakeResponse::ok("kept", "application/pdf").header("Cache-Control", "max-age=3600"));
        {
            Client client(folder.path());
            QCOMPARE(fetched(client.get(url)), QByteArray("kept"));
            client.disk()->holdExpiry(true);
            QSignalSpy cleared(client.disk(), &ExpiringDiskCache::cleared);
            QSignalSpy swept(client.disk(), &ExpiringDiskCache::swept);
            client.cache->clear();
            client.disk()->setMaximumCacheSize(1);
            QCOMPARE(client.cached(url), QByteArray("none"));
            // Held for ever: the cache goes with its worker's jobs undone.
            client.manager.setCache(nullptr);
            QCoreApplication::sendPostedEvents();
            QCOMPARE(cleared.count(), 0);
            QCOMPARE(swept.count(), 0);
        }
        QStringList aside = QDir(folder.path()).entryList({ CacheExpiryWorker::clearedFolderPrefix() + QLatin1Char('*') },
                                                          QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        Client next(folder.path());
        aside = QDir(folder.path()).entryList({ CacheExpiryWorker::clearedFolderPrefix() + QLatin1Char('*') },
                                              QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(aside, QStringList());
        QCOMPARE(next.cached(url), QByteArray("none"));
    }

    // Quitting while the worker deletes a cleared folder stops it at the file
    // it is at: the rest is left for the next start, not deleted while the
    // program waits.
    void quittingStopsAJobAtItsFile()
    {
        QTemporaryDir folder;
        const int planted = 40;
        std::atomic<int> steps { 0 };
        {
            Client client(folder.path());
            const QString entries = QDir(folder.path()).filePath(DiskCacheEntryCheck::dataFolderName());
            QVERIFY(QDir().mkpath(entries + QStringLiteral("/x")));
            for (int i = 0; i < planted; ++i) {
                QFile file(entries + QStringLiteral("/x/planted-%1").arg(i));
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
            }
            client.disk()->holdExpiry(true);
            // The first step waits on the worker until the cache is going.
            CacheExpiryWorker::setStepHook([&steps](const std::atomic<bool>& stopping) {
                if (steps++ > 0)
                    return;
                while (!stopping.load())
                    std::this_thread::yield();
            });
            client.cache->clear();
            client.disk()->holdExpiry(false);
            QTRY_VERIFY_WITH_TIMEOUT(steps.load() > 0, waitMs);
        }
        CacheExpiryWorker::setStepHook(nullptr);
        const QStringList aside = QDir(folder.path()).entryList({ CacheExpiryWorker::clearedFolderPrefix() + QLatin1Char('*') },
                                                                QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        int left = 0;
        QDirIterator files(QDir(folder.path()).filePath(aside.first()), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            files.next();
            ++left;
        }
        QCOMPARE(left, planted);
        QCOMPARE(steps.load(), 1);
    }
};

LIRUNDA_TEST_MAIN(TestExpiringDiskCache)
#include "tst_expiringdiskcache.moc"
