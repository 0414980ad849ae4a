#ifndef LIRUNDA_NETWORK_EXPIRINGDISKCACHE_H
#define LIRUNDA_NETWORK_EXPIRINGDISKCACHE_H

#include "network/DiskCacheEntryCheck.h"

#include <QHash>
#include <QNetworkDiskCache>
#include <QPointer>

#include <memory>

class CacheExpiryWorker;
class QFile;

// Qt's disk cache with its expiry off the GUI thread. Qt keeps the files,
// their layout, the devices replies write into and their lifetimes; this
// class keeps the folder's size as it changes and, once it reaches
// maximumCacheSize() (50 MB unless set), lets a worker of its own walk the
// folder and delete the oldest entries down to 90 % of it. Qt's own expiry
// does that walk on the GUI thread as each response is stored, and deletes
// files that replies are still writing.
//
// Every file is checked before it is read (DiskCacheEntryCheck): a damaged,
// cut, foreign or oversized file, an entry of another URL, or one whose
// dates or attributes could not be written back, is a miss, and goes. The
// lookups read the files themselves, in Qt's format: metadata through Qt's
// own reader once checked, bodies from the file just checked.
class ExpiringDiskCache : public QNetworkDiskCache
{
    Q_OBJECT

public:
    explicit ExpiringDiskCache(QObject* parent = nullptr);
    // Does not wait for the worker beyond the file it is at.
    ~ExpiringDiskCache() override;

    // Set once, before use; the first sweep measures the folder.
    void setCacheDirectory(const QString& path);

    QNetworkCacheMetaData metaData(const QUrl& url) override;
    // Rewrites the entry's head in front of its stored body, which is copied
    // as it is (never inflated and compressed again).
    void updateMetaData(const QNetworkCacheMetaData& metaData) override;
    QIODevice* data(const QUrl& url) override;
    bool remove(const QUrl& url) override;
    // The entries' bytes as last measured and changed since; 0 until measured.
    qint64 cacheSize() const override;
    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override;
    void insert(QIODevice* device) override;

    // The largest entry kept: three quarters of the cache, as Qt's prepare()
    // has it for a response that states its length.
    qint64 maxEntryBytes() const { return maximumCacheSize() * 3 / 4; }

    // Tests and benchmarks: waits until the worker has nothing left to do and
    // takes in what it reported; and holds it back as a slow disk would.
    bool waitForExpiry(int msecs);
    void holdExpiry(bool held);

public slots:
    // The entries are moved aside at once and deleted on the worker;
    // cleared() tells when they are. Responses still arriving are not kept.
    void clear() override;

signals:
    // complete: nothing of the cleared entries stayed on the disk.
    void cleared(bool complete);
    // A sweep is done; size is cacheSize() after it.
    void swept(qint64 size);

protected:
    // The size kept here; the walk and the deletions go to the worker.
    qint64 expire() override;

private:
    struct Writing
    {
        QPointer<QIODevice> device;
        QUrl url;
    };

    QString entryPath(const QUrl& url) const;
    // Opens and checks the URL's file; a damaged one goes.
    DiskCacheEntryCheck::Verdict checkEntry(QFile* file, const QUrl& url, DiskCacheEntryCheck::Entry* entry,
                                            bool readMetaData = true);
    QString dataFolder() const;
    void account(qint64 bytes);
    void drop(const QUrl& url);
    void requestSweep();
    void startSweep(quint64 epoch);

    std::unique_ptr<CacheExpiryWorker> m_worker;
    qint64 m_size = -1; // -1: not measured yet
    // Bytes added and removed here since the sweep under way began.
    qint64 m_sinceSweep = 0;
    bool m_sweepRequested = false;
    qint64 m_startedAt = 0;
    bool m_firstSweep = true;
    // A clearing makes what the worker reports of the folder before it stale.
    quint64 m_epoch = 0;
    quint64 m_clearings = 0;
    QHash<QIODevice*, Writing> m_writing;
};

#endif
