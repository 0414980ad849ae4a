// The memory cache and the dual cache: which part keeps a response, which
// part answers, what removal and clearing reach; and, through the fake
// service, that a plain network manager is served from them.
#include "FakeService.h"
#include "TestMain.h"

#include "network/ExpiringDiskCache.h"
#include "network/MemoryNetworkCache.h"
#include "network/NetworkDualCache.h"

#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QNetworkReply>

#include <memory>

namespace {
// Only the URL and the raw headers are set, so what separates a disk entry from a memory entry in
// these tests is the header list. An empty string gives metadata without a usable address, which
// one test below needs.
QNetworkCacheMetaData metaData(const QString& url, const QNetworkCacheMetaData::RawHeaderList& headers = {})
{
    QNetworkCacheMetaData result;
    result.setUrl(QUrl(url));
    result.setRawHeaders(headers);
    return result;
}

// Usable as a whole header list, or through first() behind a marker header. Tests that read
// rawHeaders().first() put their marker in front, so this header must come after it.
const QNetworkCacheMetaData::RawHeaderList noSave{{"cache-extension", "no-save"}};

// A dual cache whose disk part lives in a folder of its own, or in the one given.
class CacheInFolder : public NetworkDualCache
{
public:
    // With a folder given, a second cache can be built over the files of an earlier one, which is
    // how the tests imitate a restart. The caller must then keep that folder alive longer than the
    // cache. Without one, the files go away together with this object.
    explicit CacheInFolder(const QString& folder = QString())
    {
        setDiskCacheDirectory(folder.isEmpty() ? m_folder.path() : folder);
        // Waiting here keeps the first sweep from overlapping with what the test stores next. The
        // result is dropped at this point; the tests that count files call settle() again and
        // check it.
        settle();
    }

    // The disk part sweeps its folder on a thread of its own; this waits for it.
    bool settle() { return diskPart()->waitForExpiry(20000); }

private:
    QTemporaryDir m_folder;
};

// Follows the protocol of QAbstractNetworkCache: prepare() hands out a device that the cache still
// owns, the body is written to it, and insert() gives it back. The caller must not delete the
// device. A failing QVERIFY leaves only this helper, so the calling test is marked as failed but
// runs on.
void store(QAbstractNetworkCache& cache, const QNetworkCacheMetaData& meta, const QByteArray& body)
{
    QIODevice* device = cache.prepare(meta);
    QVERIFY(device);
    device->write(body);
    cache.insert(device);
}

// The body the cache hands out for the URL, or "none".
QByteArray bodyOf(QAbstractNetworkCache& cache, const QString& url)
{
    // data() passes ownership of the device to the caller, hence the unique_ptr. A null device
    // becomes "none", while an entry with an empty body would give an empty array, so the two stay
    // distinct.
    const std::unique_ptr<QIODevice> device(cache.data(QUrl(url)));
    return device ? device->readAll() : QByteArray("none");
}

// How many files the disk cache keeps below the folder.
int filesBelow(const QString& folder)
{
    int count = 0;
    // Subdirectories are searched because Qt's disk cache spreads its files over nested folders.
    // Folders themselves are not counted, so an emptied cache that keeps its folder tree still
    // gives 0.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    for (; it.hasNext(); it.next())
        ++count;
    return count;
}
} // namespace

// The tests share no members: each builds its own caches and folders, so they can run alone or in
// another order.
class TestCaches : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin the rule down: name and value are compared without regard to case, but the
    // value must match as a whole. A leading space or a list such as "no-save, x" therefore sends
    // the response to disk.
    void whichResponsesStayOffDisk_data()
    {
        QTest::addColumn<QNetworkCacheMetaData::RawHeaderList>("headers");
        QTest::addColumn<bool>("toDisk");

        QTest::newRow("no such header") << QNetworkCacheMetaData::RawHeaderList{{"Content-Type", "text/html"}} << true;
        QTest::newRow("no-save") << noSave << false;
        QTest::newRow("name and value in capitals") << QNetworkCacheMetaData::RawHeaderList{{"CACHE-EXTENSION", "NO-SAVE"}} << false;
        QTest::newRow("mixed case") << QNetworkCacheMetaData::RawHeaderList{{"Cache-Extension", "No-Save"}} << false;
        QTest::newRow("another value") << QNetworkCacheMetaData::RawHeaderList{{"cache-extension", "save"}} << true;
        QTest::newRow("value not trimmed") << QNetworkCacheMetaData::RawHeaderList{{"cache-extension", " no-save"}} << true;
        QTest::newRow("value not read as a list") << QNetworkCacheMetaData::RawHeaderList{{"cache-extension", "no-save, x"}} << true;
        // The first header has the right name but the value "x"; the search must go on to the
        // second one, which matches and gives false.
        QTest::newRow("a later header of the name counts")
            << QNetworkCacheMetaData::RawHeaderList{{"cache-extension", "x"}, {"cache-extension", "no-save"}} << false;
    }

    void whichResponsesStayOffDisk()
    {
        QFETCH(QNetworkCacheMetaData::RawHeaderList, headers);
        QFETCH(bool, toDisk);

        // The rule is asked directly first; the rest of the test checks that storing really
        // follows it.
        QCOMPARE(NetworkDualCache::saveToDisk(metaData(QStringLiteral("http://example.com/"), headers)), toDisk);

        // Declared outside the inner block so that the files outlast the first cache. That cache
        // is destroyed at the end of the block, before the second one opens the same folder.
        QTemporaryDir folder;
        {
            CacheInFolder cache(folder.path());
            store(cache, metaData(QStringLiteral("http://example.com/"), headers), "the-body");
            QCOMPARE(bodyOf(cache, QStringLiteral("http://example.com/")), QByteArray("the-body"));
            QVERIFY(cache.settle());
            // One response makes one file on disk. The body was readable just before in either
            // case, so a count of 0 means that the memory part alone holds it.
            QCOMPARE(filesBelow(folder.path()), toDisk ? 1 : 0);
        }
        CacheInFolder restarted(folder.path());
        // The new cache starts with an empty memory part, so whatever it answers was read from the
        // folder.
        QCOMPARE(bodyOf(restarted, QStringLiteral("http://example.com/")), toDisk ? QByteArray("the-body") : QByteArray("none"));
    }

    void memoryPartAnswersFirst()
    {
        CacheInFolder cache;
        const QString url = QStringLiteral("http://example.com/both");
        // The two stores use the same URL but differ in the no-save header, so the first goes to
        // disk and the second to memory. Neither replaces the other, and X-Part tells which copy
        // answered.
        store(cache, metaData(url, {{"X-Part", "disk"}}), "disk");
        store(cache, metaData(url, {{"X-Part", "memory"}, noSave.first()}), "memory");

        QCOMPARE(bodyOf(cache, url), QByteArray("memory"));
        QCOMPARE(cache.metaData(QUrl(url)).rawHeaders().first().second, QByteArray("memory"));

        // Removing takes the memory copy only; the disk copy answers next.
        const qint64 sizeWithBoth = cache.cacheSize();
        QVERIFY(cache.remove(QUrl(url)));
        // The difference is the length of "memory", 6 bytes. The disk copy counts in both sizes
        // and cancels out, so its file overhead does not matter.
        QCOMPARE(sizeWithBoth - cache.cacheSize(), qint64(6));
        QCOMPARE(bodyOf(cache, url), QByteArray("disk"));
        QCOMPARE(cache.metaData(QUrl(url)).rawHeaders().first().second, QByteArray("disk"));
        // With the memory copy gone, the same call now reaches the disk copy. A third call finds
        // nothing and must return false.
        QVERIFY(cache.remove(QUrl(url)));
        QCOMPARE(bodyOf(cache, url), QByteArray("none"));
        QVERIFY(!cache.metaData(QUrl(url)).isValid());
        QVERIFY(!cache.remove(QUrl(url)));
    }

    void metadataUpdatesFollowTheirHeaders()
    {
        CacheInFolder cache;
        const QString url = QStringLiteral("http://example.com/page");
        store(cache, metaData(url, {{"X-Version", "1"}}), "body");

        // Without no-save the update goes to the disk entry, whose X-Version changes from 1 to 2.
        cache.updateMetaData(metaData(url, {{"X-Version", "2"}}));
        QCOMPARE(cache.metaData(QUrl(url)).rawHeaders().first().second, QByteArray("2"));
        // A memory-only update is kept by the memory part, without a body there.
        cache.updateMetaData(metaData(url, {{"X-Version", "3"}, noSave.first()}));
        QCOMPARE(cache.metaData(QUrl(url)).rawHeaders().first().second, QByteArray("3"));
        // The memory part now answers for the metadata but holds no body, so the lookup of the
        // body has to fall through to disk instead of reporting an empty or missing one.
        QCOMPARE(bodyOf(cache, url), QByteArray("body"));
    }

    void memoryEntriesWithoutBody()
    {
        MemoryNetworkCache cache;
        const QUrl url(QStringLiteral("http://example.com/meta"));
        cache.updateMetaData(metaData(url.toString()));
        // An entry that has only metadata does not count as removable: remove() returns false and
        // leaves the metadata in place, as the next check shows.
        QVERIFY(!cache.remove(url));
        QVERIFY(cache.metaData(url).isValid());
        QCOMPARE(cache.cacheSize(), qint64(0));

        store(cache, metaData(QStringLiteral("http://example.com/a")), "12345");
        store(cache, metaData(QStringLiteral("http://example.com/b")), "678");
        // 5 bytes of "12345" and 3 of "678" make 8. The metadata-only entry adds nothing.
        QCOMPARE(cache.cacheSize(), qint64(8));
    }

    void memoryBuffersAreCopies()
    {
        MemoryNetworkCache cache;
        store(cache, metaData(QStringLiteral("http://example.com/a")), "body");
        const std::unique_ptr<QIODevice> first(cache.data(QUrl(QStringLiteral("http://example.com/a"))));
        QVERIFY(first->isReadable() && first->isWritable());
        QCOMPARE(first->pos(), qint64(0));
        // The device starts at position 0, so this overwrites the four bytes of "body" in the
        // buffer handed out. The next reader must still get the stored bytes, otherwise one
        // consumer could alter what another receives.
        first->write("XXXX");
        QCOMPARE(bodyOf(cache, QStringLiteral("http://example.com/a")), QByteArray("body"));
    }

    void removalByBaseUrl_data()
    {
        // The base is compared as a plain text prefix, not by path segment: "/doc/7" also takes
        // "/doc/70". The column "left" lists the memory entries that survive.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("left");

        QTest::newRow("entries below a document URL") << "http://example.com/doc/7" << QStringList{"http://example.com/other"};
        // QUrl itself lowers the case of scheme and host, so the path "DOC" is the part that shows
        // the comparison ignoring case.
        QTest::newRow("base in another case") << "HTTP://example.com/DOC/7" << QStringList{"http://example.com/other"};
        QTest::newRow("prefix ending inside a path segment") << "http://example.com/doc/" << QStringList{"http://example.com/other"};
        QTest::newRow("nothing below the base") << "http://example.com/none"
                                                << QStringList{"http://example.com/doc/7/page/1", "http://example.com/doc/70",
                                                               "http://example.com/other"};
    }

    void removalByBaseUrl()
    {
        QFETCH(QString, base);
        QFETCH(QStringList, left);

        CacheInFolder cache;
        const QStringList urls{"http://example.com/doc/7/page/1", "http://example.com/doc/70", "http://example.com/other"};
        for (const QString& url : urls)
            store(cache, metaData(url, noSave), "memory");
        // This entry lies below the base too but has no body, so bodyOf() cannot show whether it
        // was removed; its metadata is checked instead.
        cache.updateMetaData(metaData(QStringLiteral("http://example.com/doc/7/meta-only"), noSave));
        store(cache, metaData(QStringLiteral("http://example.com/doc/7/disk")), "disk");

        cache.removeForBaseUrl(QUrl(base));
        QStringList remaining;
        for (const QString& url : urls) {
            if (bodyOf(cache, url) == "memory")
                remaining << url;
        }
        QCOMPARE(remaining, left);
        // Three entries remain only in the row whose base matches nothing, and there the
        // metadata-only entry must survive as well. In the other rows it must be gone.
        QCOMPARE(cache.metaData(QUrl(QStringLiteral("http://example.com/doc/7/meta-only"))).isValid(), left.size() == 3);
        // The disk entry lies below "/doc/7" and still answers in each row: removal by base URL
        // reaches the memory part only.
        QCOMPARE(bodyOf(cache, QStringLiteral("http://example.com/doc/7/disk")), QByteArray("disk"));
    }

    void clearingEmptiesBothParts()
    {
        CacheInFolder cache;
        store(cache, metaData(QStringLiteral("http://example.com/m"), noSave), "memory");
        store(cache, metaData(QStringLiteral("http://example.com/d")), "disk");
        // The device is deliberately left between prepare() and insert() while clear() runs.
        QIODevice* pending = cache.prepare(metaData(QStringLiteral("http://example.com/p"), noSave));
        pending->write("pending");

        cache.clear();
        QCOMPARE(bodyOf(cache, QStringLiteral("http://example.com/m")), QByteArray("none"));
        QCOMPARE(bodyOf(cache, QStringLiteral("http://example.com/d")), QByteArray("none"));
        QCOMPARE(cache.cacheSize(), qint64(0));
        // A response still being written when the cache was cleared is not stored.
        cache.insert(pending);
        QCOMPARE(bodyOf(cache, QStringLiteral("http://example.com/p")), QByteArray("none"));
    }

    void nothingPreparedForInvalidMetadata()
    {
        NetworkDualCache cache;
        QVERIFY(!cache.prepare(QNetworkCacheMetaData()));
        // Qt regards metadata as valid once it differs from a default-built object, so these
        // headers alone make isValid() true. The refusal has to come from the missing URL.
        QVERIFY(!cache.prepare(metaData(QString(), noSave))); // headers without a URL
        MemoryNetworkCache memory;
        QVERIFY(!memory.prepare(QNetworkCacheMetaData()));
        QBuffer foreign;
        foreign.open(QIODevice::ReadWrite);
        // insert() gets a device that no prepare() returned. It lives on the stack, so a cache
        // that took ownership would delete memory it never allocated.
        memory.insert(&foreign);
        QCOMPARE(memory.cacheSize(), qint64(0));
    }

    void networkManagerServedFromTheCache()
    {
        FakeService service;
        QVERIFY(service.start());
        // The max-age of an hour keeps both responses fresh during the test, so a repeated fetch
        // needs no request to the service.
        service.route(QStringLiteral("/doc"), FakeResponse::ok("public-body").header("Cache-Control", "max-age=3600"));
        service.route(QStringLiteral("/private"), FakeResponse::ok("private-body")
                                                       .header("Cache-Control", "max-age=3600")
                                                       .header("Cache-Extension", "no-save"));

        QTemporaryDir folder;
        const auto fetch = [&service](QNetworkAccessManager& manager, const QString& path, bool* fromCache) {
            QNetworkReply* reply = manager.get(QNetworkRequest(service.url(path)));
            QSignalSpy finished(reply, &QNetworkReply::finished);
            // A reply that has already finished sends no further signal, and waiting for one would
            // use up the full ten seconds.
            if (!reply->isFinished())
                finished.wait(10000);
            *fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
            const QByteArray body = reply->readAll();
            reply->deleteLater();
            return body;
        };

        bool fromCache = false;
        {
            QNetworkAccessManager manager;
            auto* cache = new CacheInFolder(folder.path());
            // The manager takes ownership of the cache. Leaving the block therefore destroys both,
            // and the manager below starts with nothing but the files in the folder.
            manager.setCache(cache);
            for (const QString& path : {QStringLiteral("/doc"), QStringLiteral("/private")}) {
                QVERIFY(!fetch(manager, path, &fromCache).isEmpty());
                QVERIFY(!fromCache);
                QVERIFY(!fetch(manager, path, &fromCache).isEmpty());
                QVERIFY2(fromCache, qPrintable(path));
                QCOMPARE(service.requestsTo(path).size(), 1);
            }
            QVERIFY(cache->settle());
            QCOMPARE(filesBelow(folder.path()), 1); // the public response only
        }

        QNetworkAccessManager restarted;
        restarted.setCache(new CacheInFolder(folder.path()));
        QCOMPARE(fetch(restarted, QStringLiteral("/doc"), &fromCache), QByteArray("public-body"));
        QVERIFY(fromCache);
        // The private body was in memory only and is lost with the first manager, so it is fetched
        // anew: one request before the restart and one after it make the 2 counted below.
        QCOMPARE(fetch(restarted, QStringLiteral("/private"), &fromCache), QByteArray("private-body"));
        QVERIFY(!fromCache);
        QCOMPARE(service.requestsTo(QStringLiteral("/private")).size(), 2);
    }

    void abandonedMemoryOnlyResponseLeavesNothingBehind()
    {
        FakeService service;
        QVERIFY(service.start());
        // Without a length the body is cached as it arrives, not at its end.
        FakeResponse slow = FakeResponse::ok("never-completed")
                                .header("Cache-Control", "max-age=3600")
                                .header("cache-extension", "no-save")
                                .throttled(20);
        slow.noContentLength = true;
        service.route(QStringLiteral("/slow"), slow);

        QNetworkAccessManager manager;
        auto* cache = new CacheInFolder;
        manager.setCache(cache);
        QNetworkReply* reply = manager.get(QNetworkRequest(service.url(QStringLiteral("/slow"))));
        QSignalSpy arriving(reply, &QNetworkReply::readyRead);
        QVERIFY(arriving.wait(10000));
        // The cache is the parent of the buffers it hands out in prepare(), so an unfinished
        // response shows up among its children.
        QCOMPARE(cache->findChildren<QBuffer*>().size(), 1); // being written
        reply->abort();
        // Qt gives up a prepared entry by calling remove() for its URL instead of insert(). The
        // cache must release the half-written buffer then, or each aborted download would leave
        // one behind until the cache itself is destroyed.
        delete reply;

        QVERIFY(cache->findChildren<QBuffer*>().isEmpty());
        QCOMPARE(bodyOf(*cache, service.url(QStringLiteral("/slow")).toString()), QByteArray("none"));
    }
};

LIRUNDA_TEST_MAIN(TestCaches)
#include "tst_caches.moc"
