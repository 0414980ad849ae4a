#ifndef LIRUNDA_NETWORK_CACHEEXPIRYWORKER_H
#define LIRUNDA_NETWORK_CACHEEXPIRYWORKER_H

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The disk cache's folder walks and deletions, on a thread of its own: an
// expiry sweep over the entries' folder, and the deletion of a folder the
// cache has moved aside. Jobs run in the order given. Results go back through
// the functions given with each job, called on the worker's thread. Only the
// entries' folder and the folders given are touched: never the folder that
// replies write their bodies into while they arrive.
class CacheExpiryWorker
{
public:
    struct Sweep
    {
        QString cacheFolder;
        QString dataFolderName;
        qint64 maximumBytes = 0; // at or over it, the oldest entries go down to 90 % of it
        qint64 maxEntryBytes = 0; // an entry larger than this goes in any case
        // Besides: files that replies left half-written in "prepared" before
        // this moment (ms since the epoch; 0: none), and folders a clearing
        // moved aside but did not get to delete.
        qint64 leftoversBefore = 0;
    };
    struct SweepResult
    {
        qint64 remainingBytes = 0;
        int removed = 0;
        bool cancelled = false;
    };

    using SweepStarted = std::function<void()>;
    using SweepDone = std::function<void(SweepResult)>;
    using TreeDeleted = std::function<void(bool complete)>;

    // The name a cleared entries' folder is moved to starts with this.
    static QString clearedFolderPrefix();

    CacheExpiryWorker();
    // Bounded: the job running stops at its next file, queued jobs are
    // dropped, and nothing more is delivered.
    ~CacheExpiryWorker();

    // started: called as the walk begins.
    void sweep(Sweep job, SweepStarted started, SweepDone done);
    // Deletes the folder and everything in it; a link is removed, never
    // followed. complete: nothing stayed.
    void deleteTree(const QString& folder, TreeDeleted done);

    // Tests: keeps jobs from starting, as a slow disk would; and waits until
    // no job is queued or running.
    void setHeld(bool held);
    bool waitUntilIdle(int msecs);
    // Jobs given so far.
    quint64 jobsGiven();
    // Tests: called on the worker before each file a job walks or deletes,
    // with the worker's stop flag. Set only while no job runs.
    using StepHook = std::function<void(const std::atomic<bool>& stopping)>;
    static void setStepHook(StepHook hook);

private:
    void run();
    SweepResult runSweep(const Sweep& job);
    bool removeTree(const QString& path);
    bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }
    // Whether a job stops before its next file.
    bool stopsHere() const;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_busy = false;
    quint64 m_given = 0;
    bool m_held = false;
    std::atomic<bool> m_stopping{ false };
    std::thread m_thread;
};

#endif
