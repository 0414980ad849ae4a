// The disk part of the network cache: what it stores reads back exactly (in
// Qt's own file layout, both ways), damaged files are refused, the size and
// the queue of writes stay bounded, lookups stay right while the file work
// runs behind them on a thread of its own, and none of it runs on the GUI
// thread.
#include "TestMain.h"

#include "network/BackgroundDiskCache.h"
#include "network/DiskCacheFile.h"

#include <QDataStream>
#include <QDirIterator>
#include <QImage>
#include <QNetworkDiskCache>
#include <QRandomGenerator>

#include <sys/stat.h>

#include <functional>
#include <memory>

namespace {

const int waitMs = 20000;

QNetworkCacheMetaData metaData(const QString& url, const QNetworkCacheMetaData::RawHeaderList& headers)
{
    QNetworkCacheMetaData result;
    result.setUrl(QUrl(url));
    result.setRawHeaders(headers);
    result.setSaveToDisk(true);
    return result;
}

// Bytes that do not compress and differ per seed.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

bool put(QAbstractNetworkCache& cache, const QNetworkCacheMetaData& meta, const QByteArray& body)
{
    QIODevice* device = cache.prepare(meta);
    if (!device)
        return false;
    // In pieces, as a reply writes it.
    for (int at = 0; at < body.size(); at += 16384)
        device->write(body.mid(at, 16384));
    cache.insert(device);
    return true;
}

QByteArray bodyOf(QAbstractNetworkCache& cache, const QUrl& url)
{
    const std::unique_ptr<QIODevice> device(cache.data(url));
    return device ? device->readAll() : QByteArray("none");
}

std::unique_ptr<BackgroundDiskCache> openCache(const QString& folder, qint64 maximum = BackgroundDiskCache::defaultMaximumSize)
{
    auto cache = std::make_unique<BackgroundDiskCache>();
    cache->setMaximumCacheSize(maximum);
    cache->setCacheDirectory(folder);
    return cache;
}

// Every file the cache keeps, and their bytes.
qint64 bytesOnDisk(const QString& folder, int* files = nullptr)
{
    qint64 bytes = 0;
    int count = 0;
    QDirIterator it(folder + QStringLiteral("/data8"), QDir::Files | QDir::Hidden | QDir::System,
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

QString entryPath(const QString& folder, const QUrl& url)
{
    return folder + QStringLiteral("/data8/") + DiskCacheFile::relativePath(url);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A header as the cache writes it, up to the metadata's raw headers, whose
// count comes next.
QByteArray headerUpToRawHeaders(const QUrl& url, QDataStream::Version version = QDataStream::Qt_5_15)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(version);
    out << qint32(0xe8) << qint32(8) << qint32(version) << url << QDateTime() << QDateTime() << true
        << quint32(0);
    return bytes;
}

using Damage = std::function<void(const QString& path, const QByteArray& sound)>;

} // namespace

Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(QNetworkCacheMetaData)

class TestDiskCache : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_guiFileWork = BackgroundDiskCache::fileWorkOnGuiThread(); }

    void cleanup()
    {
        DiskCacheWorker::setRemovalForTests(nullptr);
        // Whatever a case did, the files were touched on the worker only.
        QCOMPARE(BackgroundDiskCache::fileWorkOnGuiThread(), m_guiFileWork);
    }

    void readsBackExactly_data()
    {
        QTest::addColumn<QNetworkCacheMetaData>("meta");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("text, stored compressed")
            << metaData("http://example.com/page.html", {{"Content-Type", "text/html"}, {"Content-Length", "26000"}})
            << QByteArray("<p>a page of text</p>\n").repeated(1000);
        QTest::newRow("PDF page")
            << metaData("http://example.com/doc/7/page/1/display", {{"Content-Type", "application/pdf"}})
            << noise(200 * 1024, 1);
        QTest::newRow("empty body") << metaData("http://example.com/empty", {{"Content-Length", "0"}}) << QByteArray();
        QTest::newRow("large body") << metaData("http://example.com/large", {{"Content-Type", "application/octet-stream"}})
                                    << noise(5 * 1024 * 1024, 2);
        QNetworkCacheMetaData full = metaData("http://user:secret@example.com/a?q=%20x#part",
                                              {{"ETag", "\"x\""}, {"X-Bytes", QByteArray("\0\r\n\xff", 4)}, {"ETag", "second"}});
        full.setExpirationDate(QDateTime(QDate(2031, 2, 3), QTime(4, 5, 6), Qt::UTC));
        full.setLastModified(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
        full.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200},
                            {QNetworkRequest::HttpReasonPhraseAttribute, QByteArray("OK")}});
        QTest::newRow("dates, attributes, odd and repeated headers, URL with password and fragment") << full << noise(100, 3);
    }

    void readsBackExactly()
    {
        QFETCH(QNetworkCacheMetaData, meta);
        QFETCH(QByteArray, body);
        const QUrl url = meta.url();
        QTemporaryDir folder;
        {
            auto cache = openCache(folder.path());
            cache->holdDiskWork(true);
            QVERIFY(put(*cache, meta, body));
            // Found at once, before the worker has written it.
            QCOMPARE(cache->metaData(url), meta);
            QCOMPARE(bodyOf(*cache, url), body);
            cache->holdDiskWork(false);
            QVERIFY(cache->waitForDiskWork(waitMs));
            QCOMPARE(cache->metaData(url), meta);
            QCOMPARE(bodyOf(*cache, url), body);
        }
        auto restarted = openCache(folder.path());
        QVERIFY(restarted->waitForDiskWork(waitMs));
        QCOMPARE(restarted->metaData(url), meta);
        QCOMPARE(bodyOf(*restarted, url), body);
        restarted.reset();

        // Qt's own disk cache reads what we wrote, and we read what it writes.
        QNetworkDiskCache qt;
        qt.setCacheDirectory(folder.path());
        QCOMPARE(qt.metaData(url), meta);
        QCOMPARE(bodyOf(qt, url), body);
        QTemporaryDir qtFolder;
        qt.setCacheDirectory(qtFolder.path());
        QVERIFY(put(qt, meta, body));
        auto reader = openCache(qtFolder.path());
        QVERIFY(reader->waitForDiskWork(waitMs));
        QCOMPARE(reader->metaData(url), meta);
        QCOMPARE(bodyOf(*reader, url), body);
    }

    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<Damage>("damage");

        QTest::newRow("empty file") << Damage([](const QString& path, const QByteArray&) { writeAll(path, {}); });
        QTest::newRow("cut in the header") << Damage([](const QString& path, const QByteArray& sound) {
            writeAll(path, sound.left(40));
        });
        QTest::newRow("cut in the body") << Damage([](const QString& path, const QByteArray& sound) {
            writeAll(path, sound.left(sound.size() - 100));
        });
        QTest::newRow("byte changed in the body") << Damage([](const QString& path, const QByteArray& sound) {
            QByteArray bytes = sound;
            bytes[bytes.size() - 200] = char(bytes.at(bytes.size() - 200) ^ 0x55);
            writeAll(path, bytes);
        });
        QTest::newRow("another magic") << Damage([](const QString& path, const QByteArray& sound) {
            QByteArray bytes = sound;
            bytes[3] = char(0xe9);
            writeAll(path, bytes);
        });
        QTest::newRow("another version") << Damage([](const QString& path, const QByteArray& sound) {
            QByteArray bytes = sound;
            bytes[7] = 7;
            writeAll(path, bytes);
        });
        QTest::newRow("another URL's entry under this name") << Damage([](const QString& path, const QByteArray&) {
            writeAll(path, DiskCacheFile::encode(metaData("http://example.com/other", {{"A", "b"}}), "other"));
        });
        QTest::newRow("header count of four billion") << Damage([](const QString& path, const QByteArray&) {
            QByteArray bytes = headerUpToRawHeaders(QUrl("http://example.com/damaged"));
            QDataStream(&bytes, QIODevice::Append) << quint32(0xfffffff0) << QByteArray("A") << QByteArray("b");
            writeAll(path, bytes);
        });
        QTest::newRow("header name longer than the file") << Damage([](const QString& path, const QByteArray&) {
            QByteArray bytes = headerUpToRawHeaders(QUrl("http://example.com/damaged"));
            QDataStream(&bytes, QIODevice::Append) << quint32(1) << quint32(0x7ffffff0);
            writeAll(path, bytes + "short");
        });
        QTest::newRow("attribute holding an image") << Damage([](const QString& path, const QByteArray&) {
            QNetworkCacheMetaData meta = metaData("http://example.com/damaged", {{"A", "b"}});
            meta.setAttributes({{QNetworkRequest::User, QImage(4, 4, QImage::Format_RGB32)}});
            writeAll(path, DiskCacheFile::encode(meta, "body"));
        });
        QTest::newRow("body inflating past its stated length") << Damage([](const QString& path, const QByteArray&) {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << qint32(0xe8) << qint32(8) << qint32(out.version()) << metaData("http://example.com/damaged", {{"A", "b"}})
                << true;
            QByteArray packed = qCompress(QByteArray(8 * 1024 * 1024, 'z'));
            packed[0] = packed[1] = packed[2] = 0;
            packed[3] = 10;
            out << packed;
            writeAll(path, bytes);
        });
        QTest::newRow("a pipe in its place") << Damage([](const QString& path, const QByteArray&) {
            QFile::remove(path);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        });
        QTest::newRow("a link to a device in its place") << Damage([](const QString& path, const QByteArray&) {
            QFile::remove(path);
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        });
    }

    void damagedFilesAreRefused()
    {
        QFETCH(Damage, damage);
        QTemporaryDir folder;
        const QUrl damaged("http://example.com/damaged");
        const QUrl sound("http://example.com/sound");
        {
            auto cache = openCache(folder.path());
            QVERIFY(put(*cache, metaData(damaged.toString(), {{"Content-Type", "application/pdf"}}), noise(4000, 4)));
            QVERIFY(put(*cache, metaData(sound.toString(), {{"Content-Type", "application/pdf"}}), "kept"));
        }
        damage(entryPath(folder.path(), damaged), readAll(entryPath(folder.path(), damaged)));
        if (QTest::currentTestFailed())
            return;

        auto cache = openCache(folder.path());
        QVERIFY(cache->waitForDiskWork(waitMs));
        // Refused when the index is read, or at the latest when its body is.
        QCOMPARE(bodyOf(*cache, damaged), QByteArray("none"));
        QVERIFY(!cache->metaData(damaged).isValid());
        QCOMPARE(bodyOf(*cache, sound), QByteArray("kept"));
        QVERIFY(cache->waitForDiskWork(waitMs));
        QVERIFY(!QFileInfo::exists(entryPath(folder.path(), damaged)) && !QFileInfo(entryPath(folder.path(), damaged)).isSymLink());
        QCOMPARE(cache->cacheSize(), bytesOnDisk(folder.path()));
    }

    void halfWrittenFilesNeverReadBack()
    {
        QTemporaryDir folder;
        const QUrl url("http://example.com/entry");
        const QByteArray sound = DiskCacheFile::encode(metaData(url.toString(), {{"A", "b"}}), noise(5000, 5));
        // What a write cut off by a crash leaves: the file beside its final
        // name, and Qt's own half-prepared files.
        writeAll(entryPath(folder.path(), url) + QStringLiteral(".Ab12Cd"), sound.left(3000));
        writeAll(folder.path() + QStringLiteral("/prepared/123456.d"), sound.left(3000));
        auto cache = openCache(folder.path());
        QVERIFY(cache->waitForDiskWork(waitMs));
        QVERIFY(!cache->metaData(url).isValid());
        QCOMPARE(cache->cacheSize(), qint64(0));
        int files = -1;
        QCOMPARE(bytesOnDisk(folder.path(), &files), qint64(0));
        QCOMPARE(QDir(folder.path() + QStringLiteral("/prepared")).entryList(QDir::Files).size(), 0);
    }

    void expiryKeepsTheFolderWithinItsSize()
    {
        QTemporaryDir folder;
        const qint64 maximum = 256 * 1024;
        const auto urlOf = [](int i) { return QUrl(QStringLiteral("http://example.com/page/%1").arg(i)); };
        {
            auto cache = openCache(folder.path(), maximum);
            QVERIFY(cache->waitForDiskWork(waitMs));
            for (int i = 0; i < 100; ++i) {
                // Half of them while the disk is slow.
                cache->holdDiskWork(i % 20 < 10);
                QVERIFY(put(*cache, metaData(urlOf(i).toString(), {{"Content-Type", "application/pdf"}}), noise(10000, 10 + i)));
                QVERIFY2(cache->cacheSize() <= maximum, qPrintable(QString::number(cache->cacheSize())));
            }
            cache->holdDiskWork(false);
            QVERIFY(cache->waitForDiskWork(waitMs));
            QVERIFY(bytesOnDisk(folder.path()) <= maximum);
            QCOMPARE(cache->cacheSize(), bytesOnDisk(folder.path()));
            // The oldest went, the newest stayed.
            QVERIFY(!cache->metaData(urlOf(0)).isValid());
            QCOMPARE(bodyOf(*cache, urlOf(99)), noise(10000, 109));
        }
        // A folder over a smaller bound is brought within it when read.
        auto smaller = openCache(folder.path(), maximum / 2);
        QVERIFY(smaller->waitForDiskWork(waitMs));
        QVERIFY(smaller->cacheSize() <= maximum / 2);
        QVERIFY(bytesOnDisk(folder.path()) <= maximum / 2);
        QVERIFY(smaller->cacheSize() > 0);
    }

    void queueOfWritesIsBounded()
    {
        QTemporaryDir folder;
        const int megabyte = 1024 * 1024;
        const int fits = int(BackgroundDiskCache::maxQueuedBytes / megabyte);
        const auto urlOf = [](int i) { return QUrl(QStringLiteral("http://example.com/big/%1").arg(i)); };
        auto cache = openCache(folder.path());
        QVERIFY(cache->waitForDiskWork(waitMs));
        cache->holdDiskWork(true);
        for (int i = 0; i < fits + 4; ++i)
            QVERIFY(put(*cache, metaData(urlOf(i).toString(), {{"Content-Type", "application/pdf"}}), noise(megabyte, 100 + i)));
        for (int i = 0; i < fits + 4; ++i)
            QCOMPARE(cache->metaData(urlOf(i)).isValid(), i < fits);

        // Once the disk has caught up there is room again.
        cache->holdDiskWork(false);
        QVERIFY(cache->waitForDiskWork(waitMs));
        QVERIFY(put(*cache, metaData(urlOf(fits).toString(), {{"Content-Type", "application/pdf"}}), noise(megabyte, 7)));
        QCOMPARE(bodyOf(*cache, urlOf(fits)), noise(megabyte, 7));
        QCOMPARE(bodyOf(*cache, urlOf(0)), noise(megabyte, 100));
    }

    void lookupsFollowEveryChangeWhileTheDiskLags_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u})
            QTest::addRow("sequence %u", seed) << seed;
    }

    void lookupsFollowEveryChangeWhileTheDiskLags()
    {
        // Random inserts, metadata updates, removals, clearings and restarts
        // against a table of what each URL must give, checked after every
        // step, while the worker is held back or let go at random.
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QTemporaryDir folder;
        struct Expected
        {
            QNetworkCacheMetaData meta;
            QByteArray body;
        };
        QHash<QUrl, Expected> expected;
        auto cache = openCache(folder.path());
        const auto urlOf = [](int i) { return QUrl(QStringLiteral("http://example.com/doc/%1").arg(i)); };

        for (int step = 0; step < 400; ++step) {
            const QUrl url = urlOf(int(random.bounded(12)));
            const int action = int(random.bounded(100));
            if (action < 40) {
                const QNetworkCacheMetaData meta = metaData(url.toString(), {{"X-Step", QByteArray::number(step)}});
                const QByteArray body = noise(int(random.bounded(40000)), quint32(step));
                QVERIFY(put(*cache, meta, body));
                expected.insert(url, {meta, body});
            } else if (action < 55) {
                const QNetworkCacheMetaData meta = metaData(url.toString(), {{"X-Update", QByteArray::number(step)}});
                cache->updateMetaData(meta);
                if (expected.contains(url))
                    expected[url].meta = meta;
            } else if (action < 70) {
                QCOMPARE(cache->remove(url), expected.remove(url) > 0);
            } else if (action < 73) {
                cache->clear();
                expected.clear();
            } else if (action < 76) {
                // Writes queued at the end are finished before it goes.
                cache.reset();
                cache = openCache(folder.path());
                QVERIFY(cache->waitForDiskWork(waitMs));
            } else if (action < 85) {
                cache->holdDiskWork(random.bounded(2) == 0);
            } else {
                QCoreApplication::processEvents();
            }
            for (int i = 0; i < 12; ++i) {
                const Expected want = expected.value(urlOf(i));
                QCOMPARE(cache->metaData(urlOf(i)), want.meta);
                QCOMPARE(bodyOf(*cache, urlOf(i)), want.meta.isValid() ? want.body : QByteArray("none"));
            }
        }
        cache->holdDiskWork(false);
        QVERIFY(cache->waitForDiskWork(waitMs));
        QCOMPARE(cache->cacheSize(), bytesOnDisk(folder.path()));
    }

    void clearingRemovesEveryFileOfTheCacheOnly()
    {
        QTemporaryDir folder;
        const QString cookie = folder.path() + QStringLiteral("/Cookies/example.com");
        writeAll(cookie, "a=1; path=/\n");
        writeAll(folder.path() + QStringLiteral("/data7/3/old.d"), "an older layout");
        auto cache = openCache(folder.path());
        QVERIFY(put(*cache, metaData("http://example.com/written", {{"A", "b"}}), "written"));
        QVERIFY(cache->waitForDiskWork(waitMs));
        cache->holdDiskWork(true);
        QVERIFY(put(*cache, metaData("http://example.com/queued", {{"A", "b"}}), "queued"));

        QSignalSpy cleared(cache.get(), &BackgroundDiskCache::cleared);
        cache->clear();
        QVERIFY(!cache->metaData(QUrl("http://example.com/written")).isValid());
        QVERIFY(!cache->metaData(QUrl("http://example.com/queued")).isValid());
        QCOMPARE(cache->cacheSize(), qint64(0));
        cache->holdDiskWork(false);
        QVERIFY(cleared.wait(waitMs));
        QCOMPARE(cleared.takeFirst().at(0).toBool(), true);
        QVERIFY(cache->waitForDiskWork(waitMs));
        // The write queued before the clearing never reached the disk.
        int files = -1;
        bytesOnDisk(folder.path(), &files);
        QCOMPARE(files, 0);
        QVERIFY(!QFileInfo::exists(folder.path() + QStringLiteral("/data7/3/old.d")));
        QCOMPARE(readAll(cookie), QByteArray("a=1; path=/\n"));

        // A file that will not go is reported.
        QVERIFY(put(*cache, metaData("http://example.com/stuck", {{"A", "b"}}), "stuck"));
        QVERIFY(cache->waitForDiskWork(waitMs));
        DiskCacheWorker::setRemovalForTests([](const QString& path) {
            return !path.endsWith(DiskCacheFile::relativePath(QUrl("http://example.com/stuck"))) && QFile::remove(path);
        });
        cache->clear();
        QVERIFY(cleared.wait(waitMs));
        QCOMPARE(cleared.takeFirst().at(0).toBool(), false);
        QVERIFY(!cache->metaData(QUrl("http://example.com/stuck")).isValid());
    }

    void responsesTooLargeOrUnfinishedAreNotKept()
    {
        QTemporaryDir folder;
        auto cache = openCache(folder.path(), 4 * 1024 * 1024);
        // Announced larger than three quarters of the cache: not even prepared.
        QVERIFY(!cache->prepare(metaData("http://example.com/a", {{"Content-Length", "3200000"}})));
        // Without a length, found out as it arrives.
        QVERIFY(put(*cache, metaData("http://example.com/b", {{"Content-Type", "application/pdf"}}), noise(3200000, 8)));
        QVERIFY(!cache->metaData(QUrl("http://example.com/b")).isValid());
        // A response the network layer drops before its end.
        QIODevice* device = cache->prepare(metaData("http://example.com/c", {{"A", "b"}}));
        QVERIFY(device);
        const QPointer<QIODevice> watched(device);
        device->write("partial");
        QVERIFY(cache->remove(QUrl("http://example.com/c")));
        QVERIFY(!watched);
        QVERIFY(!cache->metaData(QUrl("http://example.com/c")).isValid());
        // Nor is one the user cleared away while it arrived.
        device = cache->prepare(metaData("http://example.com/d", {{"A", "b"}}));
        device->write("before");
        cache->clear();
        device->write("after");
        cache->insert(device);
        QVERIFY(!cache->metaData(QUrl("http://example.com/d")).isValid());
        QVERIFY(cache->findChildren<QIODevice*>().isEmpty());
    }

private:
    int m_guiFileWork = 0;
};

LIRUNDA_TEST_MAIN(TestDiskCache)
#include "tst_diskcache.moc"
