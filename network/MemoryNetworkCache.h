#ifndef LIRUNDA_NETWORK_MEMORYNETWORKCACHE_H
#define LIRUNDA_NETWORK_MEMORYNETWORKCACHE_H

#include <QAbstractNetworkCache>
#include <QByteArray>
#include <QHash>
#include <QNetworkCacheMetaData>
#include <QUrl>

// A network cache that keeps everything in memory, for responses that must
// not reach the disk. No size limit and no eviction: an entry stays until it
// is removed or the cache is cleared.
class MemoryNetworkCache : public QAbstractNetworkCache
{
    Q_OBJECT

public:
    explicit MemoryNetworkCache(QObject* parent = nullptr);
    ~MemoryNetworkCache() override;

    QNetworkCacheMetaData metaData(const QUrl& url) override;
    void updateMetaData(const QNetworkCacheMetaData& metaData) override;
    // A new buffer with a copy of the body; the caller owns it.
    QIODevice* data(const QUrl& url) override;
    bool remove(const QUrl& url) override;
    qint64 cacheSize() const override;
    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override;
    void insert(QIODevice* device) override;
    // Removes every entry whose URL begins with the given one, in any case.
    virtual void removeForBaseUrl(const QUrl& url);

    bool showCacheMetaData(const QNetworkCacheMetaData& metaData) const { return metaData.isValid(); }

public slots:
    void clear() override;

private:
    QHash<QUrl, QByteArray> dataCache;
    QHash<QIODevice*, QNetworkCacheMetaData> pendingCache;
    QHash<QUrl, QNetworkCacheMetaData> metaDataCache;
};

#endif
