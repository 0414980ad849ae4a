#include "network/BackgroundDiskCache.h"

#include "network/DiskCacheFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace {

// What a reply writes a response into. It keeps at most the limit: past it
// the response is not cached, and the bytes already taken are let go at once.
class CacheBodyDevice : public QIODevice
{
public:
    CacheBodyDevice(qint64 limit, QObject* parent)
        : QIODevice(parent)
        , m_limit(limit)
    {
        open(QIODevice::WriteOnly);
    }

    bool isSequential() const override { return true; }
    bool isUsable() const { return !m_discarded; }
    const QByteArray& body() const { return m_body; }
    void discard()
    {
        m_discarded = true;
        m_body = QByteArray();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (!m_discarded && m_body.size() + size <= m_limit)
            m_body.append(data, int(size));
        else
            discard();
        return size;
    }

private:
    const qint64 m_limit;
    QByteArray m_body;
    bool m_discarded = false;
};

// What an entry's metadata holds in memory, near enough.
qint64 indexCost(const QNetworkCacheMetaData& metaData)
{
    qint64 bytes = 128 + metaData.url().toEncoded().size() + 16 * metaData.attributes().size();
    const QNetworkCacheMetaData::RawHeaderList headers = metaData.rawHeaders();
    for (const QNetworkCacheMetaData::RawHeader& header : headers)
        bytes += 32 + header.first.size() + header.second.size();
    return bytes;
}

} // namespace

BackgroundDiskCache::BackgroundDiskCache(QObject* parent)
    : QAbstractNetworkCache(parent)
{
}

BackgroundDiskCache::~BackgroundDiskCache()
{
    m_worker.reset();
}

QString BackgroundDiskCache::cacheDirectory() const
{
    return m_directory;
}

void BackgroundDiskCache::setCacheDirectory(const QString& path)
{
    const QString directory = path.isEmpty() ? QString() : QDir(path).absolutePath();
    if (directory == m_directory)
        return;
    // Finishes what the old folder still had queued.
    m_worker.reset();
    m_entries.clear();
    m_ages.clear();
    m_bytes = m_indexBytes = 0;
    m_touchedWhileLoading.clear();
    ++m_generation;
    m_directory = directory;
    m_indexLoaded = directory.isEmpty();
    if (directory.isEmpty())
        return;
    // Results come back on the worker's thread; they are taken in on this
    // object's. Events still posted when it goes are dropped with it.
    m_worker = std::make_unique<DiskCacheWorker>(directory, m_maximumSize, [this](DiskCacheWorker::Result result) {
        QMetaObject::invokeMethod(this, [this, result] { take(result); }, Qt::QueuedConnection);
    });
    enqueue(DiskCacheWorker::Job::Scan, QString(), {}, {}, m_generation);
}

qint64 BackgroundDiskCache::maximumCacheSize() const
{
    return m_maximumSize;
}

void BackgroundDiskCache::setMaximumCacheSize(qint64 size)
{
    m_maximumSize = qMax<qint64>(0, size);
    expire();
}

qint64 BackgroundDiskCache::maxEntryBytes() const
{
    return qMin(m_maximumSize * 3 / 4, maxQueuedBytes);
}

BackgroundDiskCache::Entry* BackgroundDiskCache::find(const QUrl& url, QString* key)
{
    if (!url.isValid())
        return nullptr;
    *key = DiskCacheFile::relativePath(url);
    const auto found = m_entries.find(*key);
    // Different URLs may share a file name; the entry says whose it is.
    if (found == m_entries.end()
        || DiskCacheFile::cleanUrl(found->metaData.url()) != DiskCacheFile::cleanUrl(url))
        return nullptr;
    return &found.value();
}

QNetworkCacheMetaData BackgroundDiskCache::metaData(const QUrl& url)
{
    QString key;
    const Entry* entry = find(url, &key);
    return entry ? entry->metaData : QNetworkCacheMetaData();
}

void BackgroundDiskCache::updateMetaData(const QNetworkCacheMetaData& metaData)
{
    QString key;
    Entry* entry = find(metaData.url(), &key);
    if (!entry)
        return;
    if (entry->pending) {
        const QByteArray body = entry->body;
        store(key, metaData, body);
        return;
    }
    m_indexBytes -= entry->indexBytes;
    entry->metaData = metaData;
    entry->indexBytes = indexCost(metaData);
    m_indexBytes += entry->indexBytes;
    entry->serial = ++m_serial;
    touch(key);
    enqueue(DiskCacheWorker::Job::Rewrite, key, metaData, {}, entry->serial);
    expire();
}

QIODevice* BackgroundDiskCache::data(const QUrl& url)
{
    QString key;
    const Entry* entry = find(url, &key);
    if (!entry)
        return nullptr;
    QByteArray body;
    if (entry->pending) {
        body = entry->body;
    } else {
        QFile file;
        DiskCacheFile::Header header;
        const bool sound = DiskCacheFile::openRegular(&file, m_directory + QLatin1Char('/')
                                                                  + DiskCacheFile::dataFolderName() + QLatin1Char('/') + key)
            && DiskCacheFile::readHeader(&file, key, &header)
            && (header.compressed || file.size() == entry->bytes)
            && DiskCacheFile::readBody(&file, header, m_maximumSize, &body);
        if (!sound) {
            // Damaged or gone since: it is no entry any more.
            drop(key);
            return nullptr;
        }
    }
    auto* buffer = new QBuffer;
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

bool BackgroundDiskCache::remove(const QUrl& url)
{
    // The network layer also calls this to drop a response it will not
    // insert. A device only one reply can hold goes now; should two replies
    // write the same URL, theirs are emptied and go when inserted.
    const QUrl clean = DiskCacheFile::cleanUrl(url);
    QList<QIODevice*> writing;
    for (auto it = m_preparing.cbegin(); it != m_preparing.cend(); ++it) {
        if (DiskCacheFile::cleanUrl(it.value().url()) == clean)
            writing.append(it.key());
    }
    for (QIODevice* device : qAsConst(writing)) {
        if (writing.size() == 1) {
            m_preparing.remove(device);
            delete device;
        } else {
            static_cast<CacheBodyDevice*>(device)->discard();
        }
    }

    QString key;
    if (find(url, &key)) {
        drop(key);
        return true;
    }
    if (!m_indexLoaded && m_worker && url.isValid()) {
        // It may be on disk and not yet in the index.
        key = DiskCacheFile::relativePath(url);
        touch(key);
        enqueue(DiskCacheWorker::Job::Remove, key);
    }
    return !writing.isEmpty();
}

qint64 BackgroundDiskCache::cacheSize() const
{
    return m_bytes;
}

QIODevice* BackgroundDiskCache::prepare(const QNetworkCacheMetaData& metaData)
{
    if (!m_worker || !metaData.isValid() || !metaData.url().isValid() || !metaData.saveToDisk())
        return nullptr;
    const QNetworkCacheMetaData::RawHeaderList headers = metaData.rawHeaders();
    for (const QNetworkCacheMetaData::RawHeader& header : headers) {
        if (header.first.compare("content-length", Qt::CaseInsensitive) == 0) {
            if (header.second.toLongLong() > maxEntryBytes())
                return nullptr;
            break;
        }
    }
    auto* device = new CacheBodyDevice(maxEntryBytes(), this);
    m_preparing.insert(device, metaData);
    return device;
}

void BackgroundDiskCache::insert(QIODevice* device)
{
    const auto found = m_preparing.find(device);
    if (found == m_preparing.end())
        return;
    const QNetworkCacheMetaData metaData = found.value();
    m_preparing.erase(found);
    auto* body = static_cast<CacheBodyDevice*>(device);
    if (body->isUsable())
        store(DiskCacheFile::relativePath(metaData.url()), metaData, body->body());
    delete device;
}

void BackgroundDiskCache::clear()
{
    m_entries.clear();
    m_ages.clear();
    m_bytes = m_indexBytes = 0;
    m_touchedWhileLoading.clear();
    m_indexLoaded = true;
    ++m_generation;
    // Responses still arriving were asked for before the clearing.
    for (QIODevice* device : m_preparing.keys())
        static_cast<CacheBodyDevice*>(device)->discard();
    if (m_worker)
        enqueue(DiskCacheWorker::Job::Clear, QString(), {}, {}, m_generation);
    else
        QMetaObject::invokeMethod(this, [this] { emit cleared(true); }, Qt::QueuedConnection);
}

bool BackgroundDiskCache::waitForDiskWork(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    // What the worker reports may give it more to do (an eviction).
    while (m_worker) {
        if (!m_worker->waitUntilIdle(int(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (m_worker->waitUntilIdle(0))
            return true;
    }
    return true;
}

void BackgroundDiskCache::holdDiskWork(bool held)
{
    if (m_worker)
        m_worker->setHeld(held);
}

void BackgroundDiskCache::store(const QString& key, const QNetworkCacheMetaData& metaData, const QByteArray& body)
{
    touch(key);
    const auto existing = m_entries.find(key);
    if (existing != m_entries.end())
        forget(existing);
    if (m_worker->queuedBytes() + body.size() > maxQueuedBytes) {
        // Not cached: the older response it replaces goes too.
        enqueue(DiskCacheWorker::Job::Remove, key);
        return;
    }
    Entry& entry = add(key, metaData, body.size() + indexCost(metaData), QDateTime::currentMSecsSinceEpoch());
    entry.pending = true;
    entry.body = body;
    entry.serial = ++m_serial;
    enqueue(DiskCacheWorker::Job::Write, key, metaData, body, entry.serial);
    expire();
}

BackgroundDiskCache::Entry& BackgroundDiskCache::add(const QString& key, const QNetworkCacheMetaData& metaData,
                                                     qint64 bytes, qint64 stamp)
{
    Entry& entry = m_entries[key];
    entry.metaData = metaData;
    entry.bytes = bytes;
    entry.indexBytes = indexCost(metaData);
    entry.age = m_ages.emplace(stamp, key);
    m_bytes += entry.bytes;
    m_indexBytes += entry.indexBytes;
    return entry;
}

void BackgroundDiskCache::forget(QHash<QString, Entry>::iterator entry)
{
    m_bytes -= entry->bytes;
    m_indexBytes -= entry->indexBytes;
    m_ages.erase(entry->age);
    touch(entry.key());
    m_entries.erase(entry);
}

void BackgroundDiskCache::drop(const QString& key)
{
    const auto found = m_entries.find(key);
    if (found != m_entries.end())
        forget(found);
    enqueue(DiskCacheWorker::Job::Remove, key);
}

void BackgroundDiskCache::expire()
{
    const auto over = [this](qint64 percent) {
        return m_bytes * 100 > m_maximumSize * percent || qint64(m_entries.size()) * 100 > maxEntries * percent
            || m_indexBytes * 100 > maxIndexBytes * percent;
    };
    if (!over(100))
        return;
    std::vector<DiskCacheWorker::Job> evictions;
    while (!m_ages.empty() && over(90)) {
        DiskCacheWorker::Job job;
        job.kind = DiskCacheWorker::Job::Evict;
        job.key = m_ages.begin()->second;
        forget(m_entries.find(job.key));
        evictions.push_back(std::move(job));
    }
    if (m_worker)
        m_worker->enqueue(std::move(evictions));
}

void BackgroundDiskCache::enqueue(DiskCacheWorker::Job::Kind kind, const QString& key,
                                  const QNetworkCacheMetaData& metaData, const QByteArray& body, quint64 serial)
{
    if (!m_worker)
        return;
    DiskCacheWorker::Job job;
    job.kind = kind;
    job.key = key;
    job.metaData = metaData;
    job.body = body;
    job.serial = serial;
    m_worker->enqueue(std::move(job));
}

void BackgroundDiskCache::touch(const QString& key)
{
    if (!m_indexLoaded)
        m_touchedWhileLoading.insert(key);
}

void BackgroundDiskCache::take(const DiskCacheWorker::Result& result)
{
    switch (result.kind) {
    case DiskCacheWorker::Result::Written:
    case DiskCacheWorker::Result::WriteFailed: {
        const auto found = m_entries.find(result.key);
        if (found == m_entries.end() || found->serial != result.serial)
            return; // replaced or gone since
        if (result.kind == DiskCacheWorker::Result::WriteFailed) {
            drop(result.key);
            return;
        }
        m_bytes += result.bytes - found->bytes;
        found->bytes = result.bytes;
        found->pending = false;
        found->body = QByteArray();
        expire();
        return;
    }
    case DiskCacheWorker::Result::Scanned:
        if (result.serial == m_generation)
            takeScanned(result.entries);
        return;
    case DiskCacheWorker::Result::ScanDone:
        if (result.serial == m_generation) {
            m_indexLoaded = true;
            m_touchedWhileLoading.clear();
        }
        return;
    case DiskCacheWorker::Result::Cleared:
        if (result.serial == m_generation)
            emit cleared(result.notRemoved.isEmpty());
        return;
    }
}

void BackgroundDiskCache::takeScanned(const QVector<DiskCacheWorker::ScannedEntry>& entries)
{
    for (const DiskCacheWorker::ScannedEntry& scanned : entries) {
        if (m_touchedWhileLoading.contains(scanned.key) || m_entries.contains(scanned.key))
            continue;
        add(scanned.key, scanned.metaData, scanned.bytes, scanned.stamp);
    }
    expire();
}
