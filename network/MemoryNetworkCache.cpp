#include "network/MemoryNetworkCache.h"

#include <QBuffer>

MemoryNetworkCache::MemoryNetworkCache(QObject* parent)
    : QAbstractNetworkCache(parent)
{
}

MemoryNetworkCache::~MemoryNetworkCache()
{
    clear();
}

QNetworkCacheMetaData MemoryNetworkCache::metaData(const QUrl& url)
{
    return metaDataCache.value(url);
}

void MemoryNetworkCache::updateMetaData(const QNetworkCacheMetaData& metaData)
{
    metaDataCache.insert(metaData.url(), metaData);
}

QIODevice* MemoryNetworkCache::data(const QUrl& url)
{
    const auto found = dataCache.constFind(url);
    if (found == dataCache.constEnd())
        return nullptr;
    auto* buffer = new QBuffer;
    buffer->setData(found.value());
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

bool MemoryNetworkCache::remove(const QUrl& url)
{
    // The network layer also calls this to drop a response it will not
    // insert (it failed or was aborted): its buffer goes now, not with the cache.
    // Closing first tells the reply that still points at it.
    for (auto it = pendingCache.begin(); it != pendingCache.end();) {
        if (it.value().url() == url) {
            QIODevice* device = it.key();
            it = pendingCache.erase(it);
            device->close();
            delete device;
        } else {
            ++it;
        }
    }

    if (dataCache.remove(url) == 0)
        return false;
    return metaDataCache.remove(url) > 0;
}

qint64 MemoryNetworkCache::cacheSize() const
{
    qint64 size = 0;
    for (const QByteArray& body : dataCache)
        size += body.size();
    return size;
}

QIODevice* MemoryNetworkCache::prepare(const QNetworkCacheMetaData& metaData)
{
    if (!metaData.isValid())
        return nullptr;
    auto* buffer = new QBuffer(this);
    buffer->open(QIODevice::ReadWrite);
    pendingCache.insert(buffer, metaData);
    return buffer;
}

void MemoryNetworkCache::insert(QIODevice* device)
{
    const auto found = pendingCache.find(device);
    if (found == pendingCache.end())
        return;
    const QNetworkCacheMetaData metaData = found.value();
    pendingCache.erase(found);
    dataCache.insert(metaData.url(), static_cast<QBuffer*>(device)->data());
    metaDataCache.insert(metaData.url(), metaData);
    delete device;
}

void MemoryNetworkCache::removeForBaseUrl(const QUrl& url)
{
    const QString prefix = url.toString();
    const auto matches = [&prefix](const QUrl& key) { return key.toString().startsWith(prefix, Qt::CaseInsensitive); };
    for (auto it = dataCache.begin(); it != dataCache.end();)
        it = matches(it.key()) ? dataCache.erase(it) : std::next(it);
    for (auto it = metaDataCache.begin(); it != metaDataCache.end();)
        it = matches(it.key()) ? metaDataCache.erase(it) : std::next(it);
}

void MemoryNetworkCache::clear()
{
    // Buffers still being written by a reply stay alive (children of this
    // cache); inserting them later stores nothing.
    pendingCache.clear();
    metaDataCache.clear();
    dataCache.clear();
}
