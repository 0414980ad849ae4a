#ifndef LIRUNDA_NETWORK_DISKCACHEWORKER_H
#define LIRUNDA_NETWORK_DISKCACHEWORKER_H

#include <QHash>
#include <QNetworkCacheMetaData>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The disk cache's file work on a thread of its own: writing entries,
// removing them, clearing the folder and reading its index at start. Jobs run
// in the order given; a job that decides a file's whole content (a write or
// a removal) replaces one for the same file that has not started yet.
// Results go back through the delivery function, called on the worker's
// thread.
class DiskCacheWorker
{
public:
    struct Job
    {
        enum Kind { Write, Rewrite, Remove, Evict, Clear, Scan };
        Kind kind = Write;
        QString key; // the entry's path below the data folder
        QNetworkCacheMetaData metaData;
        QByteArray body;
        quint64 serial = 0; // Write, Rewrite: the entry's version; Clear, Scan: the index's generation
    };

    struct ScannedEntry
    {
        QString key;
        QNetworkCacheMetaData metaData;
        qint64 bytes = 0;
        qint64 stamp = 0; // last written, ms since the epoch
    };

    struct Result
    {
        enum Kind { Written, WriteFailed, Scanned, ScanDone, Cleared };
        Kind kind = Written;
        QString key;
        quint64 serial = 0;
        qint64 bytes = 0;
        QVector<ScannedEntry> entries;
        QStringList notRemoved;
    };

    using Delivery = std::function<void(Result)>;

    DiskCacheWorker(const QString& folder, qint64 maxEntryBytes, Delivery deliver);
    // Writes, removals and clearing still queued are done first; evictions
    // and the index scan are left (the next start's scan bounds the folder).
    ~DiskCacheWorker();

    void enqueue(Job job);
    // Several at once: one lock, one wake-up (an expiry's removals).
    void enqueue(std::vector<Job> jobs);
    // Bytes of entry bodies waiting to be written.
    qint64 queuedBytes() const;
    bool waitUntilIdle(int msecs);
    // Tests: jobs wait while held (not at exit), and file removals go
    // through the function given (null: the file system's own).
    void setHeld(bool held);
    static void setRemovalForTests(std::function<bool(const QString&)> remove);

    // How many file operations (writes, removals, folder walks) ran on the
    // application's GUI thread; none should.
    static int fileWorkOnGuiThread();

private:
    void run();
    void execute(const Job& job);
    void write(const Job& job);
    void rewrite(const Job& job);
    void removeFile(const QString& path);
    static bool removePath(const QString& path);
    void clear(const Job& job);
    void scan(const Job& job);
    void dropQueued(std::deque<Job>::iterator at);
    // With the mutex held.
    void push(Job job);
    QString pathOf(const QString& key) const;

    const QString m_folder;
    const QString m_dataFolder;
    const qint64 m_maxEntryBytes;
    const Delivery m_deliver;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    QHash<QString, int> m_queuedPerKey;
    qint64 m_queuedBytes = 0;
    bool m_busy = false;
    // The job running: still counted in the queue's bytes and keys.
    QString m_runningKey;
    qint64 m_runningBytes = 0;
    bool m_held = false;
    bool m_stopping = false;
    std::atomic<bool> m_cancelScan{ false };
    std::thread m_thread;
};

#endif
