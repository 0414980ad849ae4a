/*
 * Does the disk cache's file work on one thread of its own, in the order the jobs are queued.
 * enqueue() hands jobs to push(), which drops those a newer one makes pointless; run() takes them
 * from the front and execute() picks the method for each. Outcomes go back through m_deliver,
 * called on the worker's thread; a removal or eviction reports nothing. m_mutex guards the queue,
 * its counts and the record of the running job, and is released while a job does its file work.
 */
#include "network/DiskCacheWorker.h"

#include "network/DiskCacheFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

namespace {

const int scanChunk = 256;
std::atomic<int> guiThreadFileWork{ 0 };
// When set, removePath() calls it in place of QFile::remove(). The removals in scan() do not go
// through it.
std::function<bool(const QString&)> removalForTests;

// Counts only on the application's thread. Jobs run on the worker's, so the count stays 0 as long
// as file work is reached through the queue. Without an application object nothing is counted.
void noteFileWork()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        ++guiThreadFileWork;
}

// The kinds after which a file's former content no longer matters. Rewrite is not one: it takes
// the body from the file already there, so a Write queued before it must still run.
bool replacesFile(DiskCacheWorker::Job::Kind kind)
{
    return kind == DiskCacheWorker::Job::Write || kind == DiskCacheWorker::Job::Remove
        || kind == DiskCacheWorker::Job::Evict;
}

} // namespace

DiskCacheWorker::DiskCacheWorker(const QString& folder, qint64 maxEntryBytes, Delivery deliver)
    : m_folder(folder)
    , m_dataFolder(folder + QLatin1Char('/') + DiskCacheFile::dataFolderName())
    , m_maxEntryBytes(maxEntryBytes)
    , m_deliver(std::move(deliver))
{
    // Started in the constructor's body, when the members are already initialised, because run()
    // uses them at once.
    m_thread = std::thread([this] { run(); });
}

DiskCacheWorker::~DiskCacheWorker()
{
    {
        // Evictions and scans are given up, while writes, rewrites, removals and clearings still
        // queued are carried out before join() returns. Until then m_deliver may still be called,
        // so whatever it uses must outlive this destructor.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_cancelScan = true;
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (it->kind == Job::Evict || it->kind == Job::Scan) {
                dropQueued(it);
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_wake.notify_all();
    m_thread.join();
}

int DiskCacheWorker::fileWorkOnGuiThread()
{
    return guiThreadFileWork;
}

QString DiskCacheWorker::pathOf(const QString& key) const
{
    return m_dataFolder + QLatin1Char('/') + key;
}

// Takes a job out of the counts only; the caller holds m_mutex and erases it from the queue
// itself.
void DiskCacheWorker::dropQueued(std::deque<Job>::iterator at)
{
    m_queuedBytes -= at->body.size();
    if (!at->key.isEmpty() && --m_queuedPerKey[at->key] <= 0)
        m_queuedPerKey.remove(at->key);
}

void DiskCacheWorker::enqueue(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        push(std::move(job));
    }
    m_wake.notify_one();
}

void DiskCacheWorker::enqueue(std::vector<Job> jobs)
{
    if (jobs.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // All jobs go in under one lock, so no other thread's job gets between them and the worker
        // sees them together.
        for (Job& job : jobs)
            push(std::move(job));
    }
    m_wake.notify_one();
}

// Called with m_mutex held. A job dropped here never runs and delivers no Result, so callers
// cannot expect an answer for each job they queue.
void DiskCacheWorker::push(Job job)
{
    if (job.kind == Job::Clear) {
        // Nothing queued before a clearing matters any more.
        m_queue.clear();
        m_queuedPerKey.clear();
        m_queuedBytes = 0;
        // The running job is no longer in the queue but is still counted, and run() takes it off
        // when done. With 2 MB running and 5 MB queued, the counts go back to 2 MB; at 0 they
        // would later fall below zero.
        if (m_busy) {
            m_queuedBytes = m_runningBytes;
            if (!m_runningKey.isEmpty())
                m_queuedPerKey.insert(m_runningKey, 1);
        }
        // Stops a scan that is running now, as its entries are about to be removed.
        m_cancelScan = true;
    } else if (replacesFile(job.kind) && m_queuedPerKey.contains(job.key)) {
        // With a Write and a Rewrite of one key queued, a new Write removes both and alone
        // remains. A job already running is not in the queue and finishes first.
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (it->key == job.key && (replacesFile(it->kind) || it->kind == Job::Rewrite)) {
                dropQueued(it);
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_queuedBytes += job.body.size();
    if (!job.key.isEmpty())
        ++m_queuedPerKey[job.key];
    m_queue.push_back(std::move(job));
}

// Includes the body of the job being carried out.
qint64 DiskCacheWorker::queuedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queuedBytes;
}

// Gives false when the time runs out, as it does while the queue is held with jobs in it. An empty
// queue is not enough, since the last job leaves it before it runs.
bool DiskCacheWorker::waitUntilIdle(int msecs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return m_queue.empty() && !m_busy; });
}

void DiskCacheWorker::setHeld(bool held)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_all();
}

void DiskCacheWorker::setRemovalForTests(std::function<bool(const QString&)> remove)
{
    removalForTests = std::move(remove);
}

bool DiskCacheWorker::removePath(const QString& path)
{
    return removalForTests ? removalForTests(path) : QFile::remove(path);
}

void DiskCacheWorker::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Stopping overrides holding, so that a held worker still works off its queue and ends. An
        // empty queue after the wait therefore means stopping.
        m_wake.wait(lock, [this] { return m_stopping || (!m_held && !m_queue.empty()); });
        if (m_queue.empty())
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        // Lifts the cancellation that push() set for an earlier scan, except when stopping.
        if (job.kind == Job::Clear || job.kind == Job::Scan)
            m_cancelScan = m_stopping;
        // Set before the lock is released, so that waitUntilIdle() and push() never see a running
        // job as no job.
        m_busy = true;
        m_runningKey = job.key;
        m_runningBytes = job.body.size();
        lock.unlock();
        execute(job);
        lock.lock();
        // Counted until done, so that the queue's bytes bound what is held.
        m_queuedBytes -= job.body.size();
        if (!job.key.isEmpty() && --m_queuedPerKey[job.key] <= 0)
            m_queuedPerKey.remove(job.key);
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

void DiskCacheWorker::execute(const Job& job)
{
    switch (job.kind) {
    case Job::Write:
        write(job);
        break;
    case Job::Rewrite:
        rewrite(job);
        break;
    case Job::Remove:
    case Job::Evict:
        removeFile(pathOf(job.key));
        break;
    case Job::Clear:
        clear(job);
        break;
    case Job::Scan:
        scan(job);
        break;
    }
}

void DiskCacheWorker::write(const Job& job)
{
    noteFileWork();
    const QString path = pathOf(job.key);
    const QByteArray content = DiskCacheFile::encode(job.metaData, job.body);
    QDir().mkpath(QFileInfo(path).path());
    // The entry appears whole or not at all: written beside, then renamed.
    QSaveFile file(path);
    // The first step that fails skips the rest, and without commit() the former file stays as it
    // was. A folder that mkpath() could not make shows up here as a failed open().
    const bool written = file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
    Result result;
    result.kind = written ? Result::Written : Result::WriteFailed;
    result.key = job.key;
    result.serial = job.serial;
    // The size of the whole file, header included, as scan() also reports it.
    result.bytes = content.size();
    m_deliver(std::move(result));
}

// Replaces an entry's metadata and keeps its body, which is read back from the file and not
// carried by the job. If the file cannot be opened or read as a sound entry, it is left alone and
// WriteFailed is delivered.
void DiskCacheWorker::rewrite(const Job& job)
{
    QFile old;
    DiskCacheFile::Header header;
    QByteArray body;
    if (DiskCacheFile::openRegular(&old, pathOf(job.key)) && DiskCacheFile::readHeader(&old, job.key, &header)
        && DiskCacheFile::readBody(&old, header, m_maxEntryBytes, &body)) {
        old.close();
        // The local copy hides the method of the same name, hence the qualified call below.
        Job write = job;
        write.body = body;
        DiskCacheWorker::write(write);
        return;
    }
    Result result;
    result.kind = Result::WriteFailed;
    result.key = job.key;
    result.serial = job.serial;
    m_deliver(std::move(result));
}

void DiskCacheWorker::removeFile(const QString& path)
{
    noteFileWork();
    removePath(path);
}

void DiskCacheWorker::clear(const Job& job)
{
    noteFileWork();
    // Only the folders of the cache itself: the cookie files share its folder.
    Result result;
    result.kind = Result::Cleared;
    result.serial = job.serial;
    const QFileInfoList folders = QDir(m_folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        const QString name = folder.fileName();
        // Takes "prepared" and names such as "data7" or "data8"; plain "data", with its 4
        // characters, is passed over.
        if (name != QLatin1String("prepared") && !(name.startsWith(QLatin1String("data")) && name.size() > 4))
            continue;
        if (folder.isSymLink()) {
            if (!removePath(folder.filePath()))
                result.notRemoved << folder.filePath();
            continue;
        }
        // Links are removed, never followed.
        QDirIterator entries(folder.filePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            const QFileInfo info = entries.fileInfo();
            // Directories stay, emptied; only what lies in them is removed.
            if (info.isDir() && !info.isSymLink())
                continue;
            // A file that is gone by now counts as removed, whoever removed it.
            if (!removePath(path) && QFileInfo::exists(path))
                result.notRemoved << path;
        }
    }
    m_deliver(std::move(result));
}

void DiskCacheWorker::scan(const Job& job)
{
    noteFileWork();
    // Leftovers of Qt's own disk cache.
    const QFileInfoList prepared = QDir(m_folder + QStringLiteral("/prepared"))
                                       .entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : prepared)
        QFile::remove(file.filePath());

    Result chunk;
    chunk.kind = Result::Scanned;
    chunk.serial = job.serial;
    const QFileInfoList folders = QDir(m_dataFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& folder : folders) {
        // QDir::System lists pipes, devices and broken links too, so that the test below can
        // refuse and remove them.
        const QFileInfoList files = QDir(folder.filePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& info : files) {
            // A cancelled scan ends without delivering the entries gathered so far and without
            // ScanDone, so the receiver must not wait for one.
            if (m_cancelScan)
                return;
            const QString key = folder.fileName() + QLatin1Char('/') + info.fileName();
            QFile file;
            DiskCacheFile::Header header;
            // A half-written file of a write that never ended, a damaged
            // entry or anything else that is no entry goes.
            if (!info.fileName().endsWith(QLatin1String(".d")) || !DiskCacheFile::openRegular(&file, info.filePath())
                || !DiskCacheFile::readHeader(&file, key, &header)) {
                file.close();
                QFile::remove(info.filePath());
                continue;
            }
            ScannedEntry entry;
            entry.key = key;
            entry.metaData = header.metaData;
            entry.bytes = file.size();
            entry.stamp = info.lastModified().toMSecsSinceEpoch();
            chunk.entries.append(entry);
            // 600 entries arrive as 256, 256 and 88, followed by ScanDone. The chunk is emptied
            // and used again with its kind and serial.
            if (chunk.entries.size() >= scanChunk) {
                m_deliver(chunk);
                chunk.entries.clear();
            }
        }
    }
    if (!chunk.entries.isEmpty())
        m_deliver(chunk);
    // Delivered even when no entry was found, so an empty cache is told apart from a scan still
    // going on.
    Result done;
    done.kind = Result::ScanDone;
    done.serial = job.serial;
    m_deliver(std::move(done));
}
