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
    return inMemory.isValid() ? inMemory : diskCache->metaData(url);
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
    return inMemory ? inMemory : diskCache->data(url);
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

bool NetworkDualCache::askedBeforeClearing(const QUrl& url)
{
    bool asked = false;
    for (auto it = askedBeforeLastClearing.begin(); it != askedBeforeLastClearing.end();) {
        if (!*it || (*it)->isFinished()) {
            it = askedBeforeLastClearing.erase(it);
            continue;
        }
        // The reply's address now: a redirect it followed included.
        asked = asked || (*it)->url() == url;
        ++it;
    }
    return asked;
}

void NetworkDualCache::clear()
{
    memoryCache->clear();
    diskCache->clear();
    askedBeforeLastClearing.clear();
    if (repliesUnderWay) {
        const QList<QNetworkReply*> replies = repliesUnderWay();
        for (QNetworkReply* reply : replies) {
            if (!reply->isFinished())
                askedBeforeLastClearing.append(reply);
        }
    }
}
