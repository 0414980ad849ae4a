// libFuzzer target for the disk cache's reading of its files: whatever a
// cache file holds, the cache either refuses it (a miss, and the file goes)
// or serves the entry of the very URL asked for, with a body exactly as long
// as its Content-Length, and metadata it serves writes back and reads back
// with the same body. Built and run by
// scripts/fuzz. The first byte picks the URL the file is planted for.
#include "FuzzSandbox.h"

#include "network/DiskCacheEntryCheck.h"
#include "network/ExpiringDiskCache.h"

#include <QNetworkCacheMetaData>

#include <cstdint>
#include <memory>

namespace {

ExpiringDiskCache* cache = nullptr;
QString folder;

const QStringList urls = { QStringLiteral("http://example.com/a"), QStringLiteral("http://example.com/doc/7/page/1/display"),
                           QStringLiteral("https://user:secret@example.com/b?q=1#part") };

QByteArray bodyOf(const QUrl& url, bool* found)
{
    const std::unique_ptr<QIODevice> device(cache->data(url));
    *found = device != nullptr;
    return device ? device->readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    folder = fuzzsandbox::setUp(argc, argv) + QStringLiteral("/cache");
    cache = new ExpiringDiskCache;
    cache->setCacheDirectory(folder);
    cache->waitForExpiry(60000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QUrl url(urls.at(data[0] % urls.size()));
    const QString path = folder + QLatin1Char('/') + DiskCacheEntryCheck::dataFolderName() + QLatin1Char('/')
        + DiskCacheEntryCheck::relativePath(url);
    fuzzsandbox::writeFile(path, QByteArray(reinterpret_cast<const char*>(data) + 1, int(size - 1)));

    const QNetworkCacheMetaData metaData = cache->metaData(url);
    bool found = false;
    const QByteArray body = bodyOf(url, &found);
    if (!metaData.isValid()) {
        fuzzsandbox::check(!found, "no body is served without its metadata");
        QFile::remove(path);
        return 0;
    }
    fuzzsandbox::check(DiskCacheEntryCheck::key(metaData.url()) == DiskCacheEntryCheck::key(url),
                       "served metadata is the entry of the URL asked for");
    if (found) {
        const qint64 announced = DiskCacheEntryCheck::contentLength(metaData.rawHeaders());
        fuzzsandbox::check(announced < 0 || body.size() == announced, "a served body is as long as its length");
        // A revalidation writes the metadata back with the body.
        QNetworkCacheMetaData revised = metaData;
        QNetworkCacheMetaData::RawHeaderList headers = revised.rawHeaders();
        headers.append(qMakePair(QByteArray("X-Revalidated"), QByteArray("1")));
        revised.setRawHeaders(headers);
        cache->updateMetaData(revised);
        bool again = false;
        const QByteArray rewritten = bodyOf(url, &again);
        fuzzsandbox::check(!again || rewritten == body, "a rewritten entry keeps its body");
    }
    cache->remove(url);
    return 0;
}
