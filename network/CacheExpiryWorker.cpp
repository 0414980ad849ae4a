#include "network/CacheExpiryWorker.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace {

// Whether anything, a dangling link too, is at the path.
bool present(const QString& path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

CacheExpiryWorker::StepHook& stepHook()
{
    static CacheExpiryWorker::StepHook hook;
    return hook;
}

struct CachedFile
{
    qint64 stamp = 0;
    qint64 bytes = 0;
    QString path;
};

} // namespace

void CacheExpiryWorker::setStepHook(StepHook hook)
{
    stepHook() = std::move(hook);
}

bool CacheExpiryWorker::stopsHere() const
{
    if (stepHook())
        stepHook()(m_stopping);
    return stopping();
}

QString CacheExpiryWorker::clearedFolderPrefix()
{
    return QStringLiteral("cleared-");
}

CacheExpiryWorker::CacheExpiryWorker()
{
    m_thread = std::thread([this] { run(); });
}

CacheExpiryWorker::~CacheExpiryWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void CacheExpiryWorker::sweep(Sweep job, SweepStarted started, SweepDone done)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_given;
        m_queue.push_back([this, job, started, done] {
            started();
            const SweepResult result = runSweep(job);
            if (!stopping())
                done(result);
        });
    }
    m_wake.notify_one();
}

void CacheExpiryWorker::deleteTree(const QString& folder, TreeDeleted done)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_given;
        m_queue.push_back([this, folder, done] {
            const bool complete = removeTree(folder);
            if (!stopping())
                done(complete);
        });
    }
    m_wake.notify_one();
}

void CacheExpiryWorker::setHeld(bool held)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_all();
}

bool CacheExpiryWorker::waitUntilIdle(int msecs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return m_queue.empty() && !m_busy; });
}

quint64 CacheExpiryWorker::jobsGiven()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_given;
}

void CacheExpiryWorker::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return stopping() || (!m_held && !m_queue.empty()); });
        if (stopping())
            return;
        const std::function<void()> job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

CacheExpiryWorker::SweepResult CacheExpiryWorker::runSweep(const Sweep& job)
{
    SweepResult result;
    const QDir cacheFolder(job.cacheFolder);
    if (job.leftoversBefore > 0) {
        const QFileInfoList cleared = cacheFolder.entryInfoList({ clearedFolderPrefix() + QLatin1Char('*') },
                                                                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& folder : cleared)
            removeTree(folder.filePath());
        const QFileInfoList prepared = QDir(cacheFolder.filePath(QStringLiteral("prepared")))
                                           .entryInfoList({ QStringLiteral("*.d") }, QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& file : prepared) {
            if (!file.isSymLink() && file.lastModified().toMSecsSinceEpoch() < job.leftoversBefore)
                QFile::remove(file.filePath());
        }
    }

    std::vector<CachedFile> files;
    qint64 total = 0;
    // Entries Qt writes into a folder that is a link are not the cache's to
    // delete.
    if (QFileInfo(cacheFolder.filePath(job.dataFolderName)).isSymLink())
        return result;
    QDirIterator entries(cacheFolder.filePath(job.dataFolderName),
                         QDir::AllDirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        if (stopsHere()) {
            result.cancelled = true;
            return result;
        }
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        if (info.isDir() && !info.isSymLink())
            continue;
        if (!info.fileName().endsWith(QLatin1String(".d")))
            continue;
        // Qt writes regular files only: a link, a pipe or a device is planted.
        if (info.isSymLink() || !info.isFile()) {
            if (QFile::remove(path))
                ++result.removed;
            continue;
        }
        // No entry is larger than three quarters of the cache: one planted
        // there goes by itself instead of pushing every other entry out.
        if (info.size() > job.maxEntryBytes) {
            if (QFile::remove(path))
                ++result.removed;
            else
                total += info.size();
            continue;
        }
        files.push_back({ info.lastModified().toMSecsSinceEpoch(), info.size(), path });
        total += info.size();
    }

    if (total >= job.maximumBytes) {
        std::sort(files.begin(), files.end(),
                  [](const CachedFile& a, const CachedFile& b) { return a.stamp < b.stamp; });
        const qint64 goal = job.maximumBytes * 9 / 10;
        for (const CachedFile& file : files) {
            if (total < goal)
                break;
            if (stopsHere()) {
                result.cancelled = true;
                return result;
            }
            // A file already gone (a removal or a newer write of the same
            // entry on the other side) no longer counts either way.
            if (QFile::remove(file.path) || !present(file.path)) {
                total -= file.bytes;
                ++result.removed;
            }
        }
    }
    result.remainingBytes = total;
    return result;
}

bool CacheExpiryWorker::removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path) || !present(path);
    bool complete = true;
    const QFileInfoList children = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& child : children) {
        if (stopsHere())
            return false;
        complete = removeTree(child.filePath()) && complete;
    }
    return QDir().rmdir(path) && complete;
}
