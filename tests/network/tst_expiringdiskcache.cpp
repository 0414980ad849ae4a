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

#include <QDataStream>
#include <QDirIterator>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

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
            rest << qCompress(body);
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

// A network manager with the program's dual cache on a folder of its own.
struct Client
{
    explicit Client(const QString& folder)
    {
        cache = new NetworkDualCache;
        cache->setDiskCacheDirectory(folder);
        manager.setCache(cache);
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

    QNetworkAccessManager manager;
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
                                             << true;
        QTest::newRow("sound, compressed") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.compressed = true;
            return file.bytes();
        }) << true;
        QTest::newRow("cut, uncompressed") << Plant([plain](const QUrl& url, const QByteArray& body) {
            const QByteArray bytes = plain(url, body).bytes();
            return bytes.left(bytes.size() - body.size() / 2);
        }) << false;
        QTest::newRow("cut, compressed") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.compressed = true;
            const QByteArray bytes = file.bytes();
            return bytes.left(bytes.size() - 100);
        }) << false;
        QTest::newRow("compressed body damaged") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.compressed = true;
            QByteArray bytes = file.bytes();
            bytes[bytes.size() - 50] = char(bytes.at(bytes.size() - 50) ^ 0x5a);
            return bytes;
        }) << false;
        QTest::newRow("empty file") << Plant([](const QUrl&, const QByteArray&) { return QByteArray(); }) << false;
        QTest::newRow("foreign file") << Plant([](const QUrl&, const QByteArray&) { return QByteArray("%PDF-1.4 not ours"); })
                                      << false;
        QTest::newRow("another URL's entry under this name") << Plant([plain](const QUrl&, const QByteArray& body) {
            return plain(QUrl(QStringLiteral("http://example.com/other")), body).bytes();
        }) << false;
        QTest::newRow("another cache version") << Plant([plain](const QUrl& url, const QByteArray& body) {
            QByteArray bytes = plain(url, body).bytes();
            bytes[7] = 7;
            return bytes;
        }) << false;
        QTest::newRow("compressed length claimed at 4 GB") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.compressed = true;
            QByteArray bytes = file.bytes();
            const int framing = bytes.size() - qCompress(body).size();
            bytes[framing] = bytes[framing + 1] = bytes[framing + 2] = bytes[framing + 3] = char(0xff);
            return bytes;
        }) << false;
        QTest::newRow("header count of four billion") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.headers.clear();
            QByteArray bytes = file.bytes();
            // The count stands right before the compressed flag.
            const int count = bytes.size() - body.size() - 1 - 4;
            bytes[count] = bytes[count + 1] = bytes[count + 2] = char(0xff);
            return bytes;
        }) << false;
        QTest::newRow("expiry in a time zone that does not exist") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.expiration = dateBytes(Qt::TimeZone, QStringLiteral("Nowhere/Atlantis"));
            return file.bytes();
        }) << false;
        QTest::newRow("expiry in a time zone named by a path") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.expiration = dateBytes(Qt::TimeZone, QStringLiteral("../../../../dev/zero"));
            return file.bytes();
        }) << false;
        QTest::newRow("expiry in a real time zone") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.expiration = dateBytes(Qt::TimeZone, QStringLiteral("Europe/Berlin"));
            return file.bytes();
        }) << true;
        QTest::newRow("attribute key beyond the enumeration") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.attributes = oneAttribute(70000, 200);
            return file.bytes();
        }) << false;
        QTest::newRow("attribute holding an image") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            file.attributes = oneAttribute(QNetworkRequest::User, QImage(4, 4, QImage::Format_RGB32));
            return file.bytes();
        }) << false;
        QTest::newRow("attribute date in a time zone that does not exist") << Plant([plain](const QUrl& url, const QByteArray& body) {
            PlantedFile file = plain(url, body);
            QDataStream out(&file.attributes, QIODevice::WriteOnly);
            out << quint32(1) << qint32(QNetworkRequest::User) << quint32(QMetaType::QDateTime) << qint8(0);
            file.attributes += dateBytes(Qt::TimeZone, QStringLiteral("Nowhere/Atlantis"));
            return file.bytes();
        }) << false;
    }

    void filesOnDiskThenRevalidation()
    {
        QFETCH(Plant, plant);
        QFETCH(bool, sound);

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
            QCOMPARE(m_service.requestsTo(url.path()).size(), 1);
            QCOMPARE(m_service.lastRequest().header("If-None-Match"), sound ? QByteArray("\"v1\"") : QByteArray());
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
                return FakeResponse::withStatus(304).header("ETag", "\"a\"").header("Cache-Control", "no-store");
            return FakeResponse::ok(body, "application/pdf").header("ETag", "\"a\"").header("Cache-Control", "max-age=0");
        });
        QCOMPARE(fetched(client.get(url)), body);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(fetched(client.get(url)), body);
        QCOMPARE(client.disk()->cacheSize(), entryBytes(folder.path()));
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
        QCOMPARE(DiskCacheEntryCheck::check(path, url, maxBody) == DiskCacheEntryCheck::Verdict::Sound, sound);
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
        Client client(folder.path());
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
        connect(client.disk(), &ExpiringDiskCache::cleared, this, [&clearedOn] { clearedOn = QThread::currentThread(); });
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
        FakeResponse response = FakeResponse::ok(noiseBody(100000, 3), "application/pdf").header("Cache-Control", "max-age=3600");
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
        QCOMPARE(fetched(reply), noiseBody(100000, 3));
        QCOMPARE(fetched(askedAfter), noiseBody(100000, 3));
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
        connect(client.disk(), &ExpiringDiskCache::swept, this, [&sweptOn] { sweptOn << QThread::currentThread(); });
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
