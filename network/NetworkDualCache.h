#ifndef LIRUNDA_NETWORK_NETWORKDUALCACHE_H
#define LIRUNDA_NETWORK_NETWORKDUALCACHE_H

#include <QAbstractNetworkCache>
#include <QList>
#include <QNetworkRequest>
#include <QUrl>

#include <functional>

class ExpiringDiskCache;
class MemoryNetworkCache;
class QNetworkReply;

// The network manager's cache: responses go to disk, except those whose
// "cache-extension" header says "no-save", which are kept in memory only and
// are gone when the program ends. Lookups ask the memory part first.
class NetworkDualCache : public QAbstractNetworkCache
{
    Q_OBJECT

public:
    explicit NetworkDualCache(QObject* parent = nullptr);
    ~NetworkDualCache() override;

    static bool saveToDisk(const QNetworkCacheMetaData& metaData);

    QNetworkCacheMetaData metaData(const QUrl& url) override;
    void updateMetaData(const QNetworkCacheMetaData& metaData) override;
    // The caller owns the device returned.
    QIODevice* data(const QUrl& url) override;
    bool remove(const QUrl& url) override;
    qint64 cacheSize() const override;
    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override;
    void insert(QIODevice* device) override;
    // Only the memory part: what is on disk stays.
    virtual void removeForBaseUrl(const QUrl& url);

    QString diskCacheDirectory() const;
    void setDiskCacheDirectory(const QString& path);
    qint64 maximumDiskCacheSize() const;
    void setDiskMaximumCacheSize(qint64 size);
    // The disk part: its expiry runs on a thread of its own, and it tells
    // when a clearing has reached the disk.
    ExpiringDiskCache* diskPart() const { return diskCache; }
    // A request records the clearings made before it (the network manager
    // sets this attribute, and requests made from it copy it): what a reply
    // under way receives after a later clearing is not kept.
    static constexpr QNetworkRequest::Attribute clearingsAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 3);
    quint64 clearingsSoFar() const { return clearings; }
    // The replies under way, asked whenever something is to be kept after a
    // clearing.
    void setRepliesUnderWay(std::function<QList<QNetworkReply*>()> replies);

    // Whether the last lookup, of this URL, found an entry whose body was not
    // handed out: Qt then asks the server whether the entry is still current
    // and, on "304 Not Modified", needs the body again. Forgets the lookup.
    bool takeUnservedLookup(const QUrl& url);

public slots:
    void clear() override;

private:
    bool askedBeforeClearing(const QUrl& url) const;

    ExpiringDiskCache* diskCache;
    MemoryNetworkCache* memoryCache;
    std::function<QList<QNetworkReply*>()> repliesUnderWay;
    quint64 clearings = 0;
    QUrl unservedLookup;
};

#endif
