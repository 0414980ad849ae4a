#include "network/ExpiringDiskCache.h"

#include "network/CacheExpiryWorker.h"
#include "network/DiskCacheEntryCheck.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <sys/stat.h>

namespace {

// What an entry's file adds to the cache: regular files only, as the sweep
// counts them.
qint64 bytesAt(const QString& path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return qint64(status.st_size);
}

} // namespace

ExpiringDiskCache::ExpiringDiskCache(QObject* parent)
    : QNetworkDiskCache(parent)
{
}

ExpiringDiskCache::~ExpiringDiskCache()
{
    m_worker.reset();
}

void ExpiringDiskCache::setCacheDirectory(const QString& path)
{
    if (path.isEmpty())
        return;
    QNetworkDiskCache::setCacheDirectory(path);
    if (!m_worker)
        m_worker = std::make_unique<CacheExpiryWorker>();
    m_size = -1;
    m_sinceSweep = 0;
    m_firstSweep = true;
    // Files in "prepared" older than this are left from an earlier run.
    m_startedAt = QDateTime::currentMSecsSinceEpoch() - 2000;
    ++m_epoch;
    m_sweepRequested = false;
    requestSweep();
}

QString ExpiringDiskCache::dataFolder() const
{
    return QDir(cacheDirectory()).filePath(DiskCacheEntryCheck::dataFolderName());
}

QString ExpiringDiskCache::entryPath(const QUrl& url) const
{
    return dataFolder() + QLatin1Char('/') + DiskCacheEntryCheck::relativePath(url);
}

DiskCacheEntryCheck::Verdict ExpiringDiskCache::checkEntry(QFile* file, const QUrl& url, DiskCacheEntryCheck::Entry* entry,
                                                           bool readMetaData)
{
    if (!url.isValid() || cacheDirectory().isEmpty())
        return DiskCacheEntryCheck::Verdict::Missing;
    const DiskCacheEntryCheck::Verdict verdict =
        DiskCacheEntryCheck::check(file, entryPath(url), url, maxEntryBytes(), entry, readMetaData);
    if (verdict == DiskCacheEntryCheck::Verdict::Damaged)
        drop(url);
    return verdict;
}

QNetworkCacheMetaData ExpiringDiskCache::metaData(const QUrl& url)
{
    QFile file;
    DiskCacheEntryCheck::Entry entry;
    if (checkEntry(&file, url, &entry) != DiskCacheEntryCheck::Verdict::Sound)
        return QNetworkCacheMetaData();
    // Read by Qt's own reader once the check has passed, as Qt would.
    return entry.metaData;
}

void ExpiringDiskCache::updateMetaData(const QNetworkCacheMetaData& metaData)
{
    // The new metadata in front of the body as it is stored: a compressed
    // body is neither inflated nor compressed again. Qt's own reads the
    // whole body into memory and stores it anew, compressing it again.
    const QUrl url = metaData.url();
    if (!metaData.saveToDisk() || !DiskCacheEntryCheck::canWrite(metaData))
        return; // the stored entry stays as it is
    QFile old;
    DiskCacheEntryCheck::Entry entry;
    if (checkEntry(&old, url, &entry, false) != DiskCacheEntryCheck::Verdict::Sound)
        return;

    // Written beside the responses under way and moved over the entry, as Qt
    // stores an entry: a reader sees the old file or the new one.
    QTemporaryFile updated(QDir(cacheDirectory()).filePath(QStringLiteral("prepared/XXXXXX.d")));
    if (!updated.open())
        return;
    {
        QDataStream out(&updated);
        out << DiskCacheEntryCheck::magic << DiskCacheEntryCheck::version << qint32(out.version());
        out << metaData << entry.compressed;
        if (out.status() != QDataStream::Ok || !old.seek(entry.bodyStart))
            return;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = old.read(buffer, sizeof buffer);
        if (got < 0)
            return;
        if (got == 0)
            break;
        if (updated.write(buffer, got) != got)
            return;
    }
    if (!updated.flush())
        return;
    const QString path = entryPath(url);
    const qint64 before = bytesAt(path);
    if (::rename(QFile::encodeName(updated.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return;
    updated.setAutoRemove(false);
    account(bytesAt(path) - before);
}

QIODevice* ExpiringDiskCache::data(const QUrl& url)
{
    QFile file;
    DiskCacheEntryCheck::Entry entry;
    if (checkEntry(&file, url, &entry, false) != DiskCacheEntryCheck::Verdict::Sound)
        return nullptr;
    // The body read from the file just checked, as Qt reads it: a
    // compressed body that does not inflate to its stated length is damaged
    // (Qt would serve what it got, an empty body included).
    const QByteArray body = DiskCacheEntryCheck::readBody(&file, entry);
    if (body.isNull()) {
        file.close();
        drop(url);
        return nullptr;
    }
    auto* buffer = new QBuffer;
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

bool ExpiringDiskCache::remove(const QUrl& url)
{
    if (cacheDirectory().isEmpty())
        return QNetworkDiskCache::remove(url);
    // Qt closes a device that a reply is writing for the URL before it
    // deletes it, so that the reply lets go of it.
    const QString path = entryPath(url);
    const qint64 before = bytesAt(path);
    const bool removed = QNetworkDiskCache::remove(url);
    account(bytesAt(path) - before);
    return removed;
}

qint64 ExpiringDiskCache::cacheSize() const
{
    return qMax<qint64>(0, m_size);
}

QIODevice* ExpiringDiskCache::prepare(const QNetworkCacheMetaData& metaData)
{
    if (!DiskCacheEntryCheck::canWrite(metaData))
        return nullptr;
    QIODevice* device = QNetworkDiskCache::prepare(metaData);
    if (!device)
        return nullptr;
    // Devices Qt has deleted since (a removal) leave their record here.
    for (auto it = m_writing.begin(); it != m_writing.end();)
        it = it->device ? std::next(it) : m_writing.erase(it);
    m_writing.insert(device, { device, metaData.url() });
    return device;
}

void ExpiringDiskCache::insert(QIODevice* device)
{
    const auto found = m_writing.find(device);
    if (found == m_writing.end() || !found->device) {
        // Not one of ours, or gone: Qt stores nothing for it either.
        if (found != m_writing.end())
            m_writing.erase(found);
        QNetworkDiskCache::insert(device);
        return;
    }
    const QString path = entryPath(found->url);
    m_writing.erase(found);
    const qint64 before = bytesAt(path);
    QNetworkDiskCache::insert(device);
    account(bytesAt(path) - before);
}

void ExpiringDiskCache::clear()
{
    ++m_clearings;
    ++m_epoch;
    m_sweepRequested = false;
    const quint64 epoch = m_epoch;
    if (cacheDirectory().isEmpty() || !m_worker) {
        QMetaObject::invokeMethod(this, [this] { emit cleared(true); }, Qt::QueuedConnection);
        return;
    }

    // Responses arriving now were asked for before the clearing: Qt closes
    // and drops the devices they write into, and the replies let go of them.
    QList<QUrl> arriving;
    for (const Writing& writing : qAsConst(m_writing)) {
        if (writing.device)
            arriving.append(writing.url);
    }
    m_writing.clear();
    for (const QUrl& url : qAsConst(arriving))
        QNetworkDiskCache::remove(url);

    // The entries go from the cache's view at once: their folder is moved
    // aside (a link is moved as a link) and deleted on the worker.
    const QString entries = dataFolder();
    const QString aside = QDir(cacheDirectory())
                              .filePath(CacheExpiryWorker::clearedFolderPrefix()
                                        + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-')
                                        + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
                                        + QString::number(m_clearings));
    struct stat status = {};
    const bool present = ::lstat(QFile::encodeName(entries).constData(), &status) == 0;
    const bool moved = present && QDir().rename(entries, aside);
    // Its folders anew, for the entries to come.
    QNetworkDiskCache::setCacheDirectory(cacheDirectory());
    m_size = 0;
    m_sinceSweep = 0;

    const auto report = [this, epoch](bool complete) {
        QMetaObject::invokeMethod(
            this,
            [this, epoch, complete] {
                if (epoch == m_epoch)
                    emit cleared(complete);
            },
            Qt::QueuedConnection);
    };
    if (!present)
        report(true);
    else
        // Not movable: deleted where it is, with what is written meanwhile.
        m_worker->deleteTree(moved ? aside : entries, report);
}

bool ExpiringDiskCache::waitForExpiry(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    while (m_worker) {
        const quint64 given = m_worker->jobsGiven();
        // A job posts its results before it counts as done.
        if (!m_worker->waitUntilIdle(int(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        // Done unless what was taken in gave the worker more.
        if (m_worker->jobsGiven() == given)
            return true;
    }
    return true;
}

void ExpiringDiskCache::holdExpiry(bool held)
{
    if (m_worker)
        m_worker->setHeld(held);
}

qint64 ExpiringDiskCache::expire()
{
    if (cacheDirectory().isEmpty())
        return 0;
    if (m_size < 0 || m_size >= maximumCacheSize())
        requestSweep();
    return qMax<qint64>(0, m_size);
}

void ExpiringDiskCache::account(qint64 bytes)
{
    m_sinceSweep += bytes;
    if (m_size >= 0)
        m_size = qMax<qint64>(0, m_size + bytes);
}

void ExpiringDiskCache::drop(const QUrl& url)
{
    // One file, as Qt's own reader removes a file it cannot read.
    const QString path = entryPath(url);
    const qint64 before = bytesAt(path);
    if (QFile::remove(path))
        account(-before);
}

void ExpiringDiskCache::requestSweep()
{
    if (m_sweepRequested || !m_worker)
        return;
    m_sweepRequested = true;
    // Qt asks from inside its store, before the new file is in place: the
    // walk starts once that is done.
    const quint64 epoch = m_epoch;
    QMetaObject::invokeMethod(this, [this, epoch] { startSweep(epoch); }, Qt::QueuedConnection);
}

void ExpiringDiskCache::startSweep(quint64 epoch)
{
    if (epoch != m_epoch || !m_worker)
        return;
    CacheExpiryWorker::Sweep job;
    job.cacheFolder = cacheDirectory();
    job.dataFolderName = DiskCacheEntryCheck::dataFolderName();
    job.maximumBytes = maximumCacheSize();
    job.maxEntryBytes = maxEntryBytes();
    job.leftoversBefore = m_firstSweep ? m_startedAt : 0;
    m_firstSweep = false;
    m_sinceSweep = 0;
    // Both come back queued, in this order, to this object's thread.
    const auto started = [this, epoch] {
        QMetaObject::invokeMethod(
            this,
            [this, epoch] {
                // What changed before the walk began, the walk sees.
                if (epoch == m_epoch)
                    m_sinceSweep = 0;
            },
            Qt::QueuedConnection);
    };
    m_worker->sweep(job, started, [this, epoch](CacheExpiryWorker::SweepResult result) {
        QMetaObject::invokeMethod(
            this,
            [this, epoch, result] {
                if (epoch != m_epoch)
                    return; // the folder was cleared or set anew since
                m_sweepRequested = false;
                m_size = qMax<qint64>(0, result.remainingBytes + m_sinceSweep);
                m_sinceSweep = 0;
                emit swept(m_size);
            },
            Qt::QueuedConnection);
    });
}
