#include "network/NetworkDualCache.h"

#include "core/Constants.h"
#include "network/ExpiringDiskCache.h"
#include "network/MemoryNetworkCache.h"

#include <QNetworkReply>

// Both parts are children of this cache, so neither can go before it does.
NetworkDualCache::NetworkDualCache(QObject* parent)
    : QAbstractNetworkCache(parent)
    , diskCache(new ExpiringDiskCache(this))
    , memoryCache(new MemoryNetworkCache(this))
{
}

NetworkDualCache::~NetworkDualCache()
{
    delete memoryCache;
    delete diskCache;
}

bool NetworkDualCache::saveToDisk(const QNetworkCacheMetaData& metaData)
{
    const QNetworkCacheMetaData::RawHeaderList headers = metaData.rawHeaders();
    for (const QNetworkCacheMetaData::RawHeader& header : headers) {
        if (QString::fromLatin1(header.first).toLower() == rawHeaders::denySaveToDisk::name
            && QString::fromLatin1(header.second).toLower() == rawHeaders::denySaveToDisk::value)
            return false;
    }
    return true;
}

QNetworkCacheMetaData NetworkDualCache::metaData(const QUrl& url)
{
    const QNetworkCacheMetaData inMemory = memoryCache->metaData(url);
    const QNetworkCacheMetaData found = inMemory.isValid() ? inMemory : diskCache->metaData(url);
    unservedLookup = found.isValid() ? url : QUrl();
    return found;
}

void NetworkDualCache::updateMetaData(const QNetworkCacheMetaData& metaData)
{
    if (saveToDisk(metaData))
        diskCache->updateMetaData(metaData);
    else
        memoryCache->updateMetaData(metaData);
}

QIODevice* NetworkDualCache::data(const QUrl& url)
{
    QIODevice* inMemory = memoryCache->data(url);
    QIODevice* found = inMemory ? inMemory : diskCache->data(url);
    if (found && url == unservedLookup)
        unservedLookup.clear();
    return found;
}

bool NetworkDualCache::takeUnservedLookup(const QUrl& url)
{
    const bool unserved = !unservedLookup.isEmpty() && unservedLookup == url;
    unservedLookup.clear();
    return unserved;
}

bool NetworkDualCache::remove(const QUrl& url)
{
    return memoryCache->remove(url) || diskCache->remove(url);
}

qint64 NetworkDualCache::cacheSize() const
{
    return memoryCache->cacheSize() + diskCache->cacheSize();
}

QIODevice* NetworkDualCache::prepare(const QNetworkCacheMetaData& metaData)
{
    if (!metaData.isValid() || !metaData.url().isValid() || askedBeforeClearing(metaData.url()))
        return nullptr;
    return saveToDisk(metaData) ? diskCache->prepare(metaData) : memoryCache->prepare(metaData);
}

void NetworkDualCache::insert(QIODevice* device)
{
    if (device && device->parent() == memoryCache)
        memoryCache->insert(device);
    else
        diskCache->insert(device);
}

void NetworkDualCache::removeForBaseUrl(const QUrl& url)
{
    memoryCache->removeForBaseUrl(url);
}

QString NetworkDualCache::diskCacheDirectory() const
{
    return diskCache->cacheDirectory();
}

void NetworkDualCache::setDiskCacheDirectory(const QString& path)
{
    diskCache->setCacheDirectory(path);
}

qint64 NetworkDualCache::maximumDiskCacheSize() const
{
    return diskCache->maximumCacheSize();
}

void NetworkDualCache::setDiskMaximumCacheSize(qint64 size)
{
    diskCache->setMaximumCacheSize(size);
}

void NetworkDualCache::setRepliesUnderWay(std::function<QList<QNetworkReply*>()> replies)
{
    repliesUnderWay = std::move(replies);
}

bool NetworkDualCache::askedBeforeClearing(const QUrl& url) const
{
    if (clearings == 0 || !repliesUnderWay)
        return false;
    const QList<QNetworkReply*> replies = repliesUnderWay();
    for (const QNetworkReply* reply : replies) {
        // The reply's address now (a redirect it followed included), and the
        // clearings before its request, which its next hops and the requests
        // it sends again carry on.
        const QVariant madeAfter = reply->request().attribute(clearingsAttribute);
        if (madeAfter.isValid() && madeAfter.toULongLong() < clearings && !reply->isFinished() && reply->url() == url)
            return true;
    }
    return false;
}

void NetworkDualCache::clear()
{
    ++clearings;
    unservedLookup.clear();
    memoryCache->clear();
    diskCache->clear();
}
