// The memory manager: who is asked, in which order, with what, and when the
// asking stops; calls from worker threads reach the users in the GUI thread;
// the probe answers from the memory the system has left, less what renderings
// under way have reserved.
#include "TestMain.h"

#include "core/MemoryManager.h"
#include "core/MemoryUser.h"
#include "core/SystemMemory.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

namespace {

// One request to a user: whom the manager asked, and for how many bytes.
struct Call
{
    QString user;
    unsigned int bytes;
};

// Grows in step with callThreads, one entry in each per request, so the same index means the same
// request. Both are emptied in init().
QList<Call> calls;
QList<QThread*> callThreads;

// A memory user that follows a script: each request takes the next answer from the list, and once
// the list is used up it answers 0, meaning nothing was freed.
class FakeUser : public QObject, public MemoryUser
{
public:
    FakeUser(const QString& name, int priority, QList<unsigned int> answers)
        : m_priority(priority)
        , m_answers(std::move(answers))
    {
        setObjectName(name);
    }

    int memoryUserPriority() override { return m_priority; }
    unsigned int freeMemoryAsPossible(unsigned int bytes) override
    {
        calls.append({ objectName(), bytes });
        callThreads.append(QThread::currentThread());
        return m_answers.isEmpty() ? 0 : m_answers.takeFirst();
    }

private:
    int m_priority;
    QList<unsigned int> m_answers;
};

// Kernel files as a test machine would have them, below one folder: "proc"
// and "cgroup" stand for /proc and /sys/fs/cgroup.
using FakeFiles = QMap<QString, QByteArray>;

// The keys are paths relative to root, and missing folders are created on the way. Each file is
// closed at the end of its round, so its contents are on disk before anything reads them. Stops
// with false at the first failure, a short write included.
bool writeFiles(const QString& root, const FakeFiles& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

// The requests so far as one string, such as "first:1000 late:700", so that order and amounts are
// compared in one go.
QString trace()
{
    QStringList parts;
    for (const Call& call : calls)
        parts.append(QStringLiteral("%1:%2").arg(call.user).arg(call.bytes));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestMemoryManager : public QObject
{
    Q_OBJECT

private:
    // Set up as the global instance in init(), so code that calls MemoryManager::instance() meets
    // the same object as the tests.
    MemoryManager* m_manager = nullptr;
    int m_probes = 0;
    QList<bool> m_probeAnswers;

    // Replaces the look at real memory with a script, so results do not depend on the machine.
    // Each probe takes the next answer, and any probe beyond the list fails. The amount asked for
    // is ignored; m_probes counts the calls.
    void useProbe(QList<bool> answers)
    {
        m_probes = 0;
        m_probeAnswers = answers;
        m_manager->setAllocationProbe([this](unsigned int) {
            ++m_probes;
            return m_probeAnswers.isEmpty() ? false : m_probeAnswers.takeFirst();
        });
    }

private slots:
    void init()
    {
        calls.clear();
        callThreads.clear();
        m_manager = new MemoryManager;
        QCOMPARE(MemoryManager::instance(m_manager), m_manager);
    }

    // The value of resetManager() is a marker telling instance() to put the current manager away,
    // not a manager to install.
    void cleanup() { MemoryManager::instance(MemoryManager::resetManager()); }

    void firstProbeSucceedsNobodyAsked()
    {
        FakeUser user(QStringLiteral("a"), 1, { 10 });
        m_manager->registerMemoryUser(&user);
        useProbe({ true });
        QVERIFY(m_manager->tryFree(1000));
        QCOMPARE(trace(), QString());
        QCOMPARE(m_probes, 1);
    }

    void usersAskedByPriorityWithWhatIsStillMissing()
    {
        // Registered as 2, 1, 3, so a manager that asked in order of registration would give a
        // different trace.
        FakeUser late(QStringLiteral("late"), 2, { 100 });
        FakeUser first(QStringLiteral("first"), 1, { 300 });
        FakeUser last(QStringLiteral("last"), 3, { 600 });
        m_manager->registerMemoryUser(&late);
        m_manager->registerMemoryUser(&first);
        m_manager->registerMemoryUser(&last);
        // Fails at first; succeeds once the last user made up the remainder.
        useProbe({ false, true });
        QVERIFY(m_manager->tryFree(1000));
        // Each user is asked for what the ones before left missing: 1000, then 1000 - 300 = 700,
        // then 700 - 100 = 600. The last one frees exactly that, and the second probe succeeds.
        QCOMPARE(trace(), QStringLiteral("first:1000 late:700 last:600"));
    }

    void zeroAnswerEndsFirstPassThenSecondPassFromTheStart()
    {
        FakeUser a(QStringLiteral("a"), 1, { 0, 0 });
        FakeUser b(QStringLiteral("b"), 2, { 50, 0 });
        m_manager->registerMemoryUser(&a);
        m_manager->registerMemoryUser(&b);
        // initial probe, after a's 0, after a in pass two, after b in pass two
        useProbe({ false, false, false, true });
        QVERIFY(m_manager->tryFree(500));
        // In the first pass a answers 0, which ends the pass before b is reached. The second pass
        // starts again at a with the full 500, and probes after each user: it fails after a and
        // succeeds after b, whose 50 would not have covered the amount by itself.
        QCOMPARE(trace(), QStringLiteral("a:500 a:500 b:500"));
    }

    void largestAmountNeverSucceeds()
    {
        FakeUser a(QStringLiteral("a"), 1, { 10, 10 });
        FakeUser b(QStringLiteral("b"), 1, { 20, 20 });
        m_manager->registerMemoryUser(&a);
        m_manager->registerMemoryUser(&b);
        // Every probe would succeed, so a refusal can only come from the amount itself.
        useProbe({ true, true, true, true, true });
        QVERIFY(!m_manager->tryFree(0xFFFFFFFFu));
        QCOMPARE(m_probes, 0); // never even tried
        QCOMPARE(calls.size(), 4);
        // Both users have priority 1 and are asked in order of registration. In the first pass b
        // is asked for the amount less the 10 that a freed; in the second pass both are asked for
        // the full amount again, as the next two lines show.
        QCOMPARE(calls.at(1).bytes, 0xFFFFFFFFu - 10);
        QCOMPARE(calls.at(2).bytes, 0xFFFFFFFFu);
        QCOMPARE(calls.at(3).bytes, 0xFFFFFFFFu);
    }

    void destroyedUsersAreSkippedAndNoUsersMeansProbe()
    {
        auto* gone = new FakeUser(QStringLiteral("gone"), 1, { 1 });
        m_manager->registerMemoryUser(gone);
        // Deleted without being unregistered: the manager has to notice by itself, or it would go
        // on to call a dangling pointer.
        delete gone;
        QVERIFY(m_manager->sortedMemoryUsers().isEmpty());
        // With nobody to ask, the manager still goes on probing, and the third probe is the one
        // that succeeds.
        useProbe({ false, false, true });
        QVERIFY(m_manager->tryFree(100));
        QCOMPARE(trace(), QString());

        FakeUser a(QStringLiteral("a"), 1, {});
        m_manager->registerMemoryUser(&a);
        m_manager->unregisterMemoryUser(&a);
        QVERIFY(m_manager->sortedMemoryUsers().isEmpty());
    }

    void workerThreadCallsReachUsersInTheGuiThread()
    {
        FakeUser a(QStringLiteral("a"), 1, { 100 });
        m_manager->registerMemoryUser(&a);
        useProbe({ false, true });
        QFuture<bool> result = QtConcurrent::run([this] { return m_manager->tryFree(100); });
        // Waits by running the event loop, which is what lets the worker's request reach the user
        // in this thread. Blocking on the future instead would hold up the very call it waits for.
        QTRY_VERIFY(result.isFinished());
        QVERIFY(result.result());
        QCOMPARE(trace(), QStringLiteral("a:100"));
        QCOMPARE(callThreads.first(), QThread::currentThread());
    }

    void reservationsTakeTheirShareOfTheBudget()
    {
        // A fixed budget makes the limits exact: an amount equal to what is left fits, one byte
        // more does not. With 600 reserved below, the same edge lies at 400 and 401.
        m_manager->setMemoryBudget(1000);
        QVERIFY(m_manager->isCanAlloc(1000));
        QVERIFY(!m_manager->isCanAlloc(1001));

        MemoryReservation held = m_manager->reserve(600);
        QVERIFY(held.isGranted());
        QVERIFY(m_manager->isCanAlloc(400));
        QVERIFY(!m_manager->isCanAlloc(401));
        // Refused: holds nothing.
        const MemoryReservation refused = m_manager->reserve(401);
        QVERIFY(!refused.isGranted());
        QCOMPARE(MemoryReservation::reservedBytes(), qint64(600));

        // Moved, it is still one share; released, the budget is whole again.
        MemoryReservation moved = std::move(held);
        // The object moved from no longer counts as granted, so the one share has one holder and
        // is not given back twice.
        QVERIFY(!held.isGranted());
        QCOMPARE(MemoryReservation::reservedBytes(), qint64(600));
        moved.release();
        QCOMPARE(MemoryReservation::reservedBytes(), qint64(0));
        QVERIFY(m_manager->isCanAlloc(1000));

        // The largest amount stays refused whatever the budget.
        m_manager->setMemoryBudget(qint64(1) << 40);
        // The budget of 2^40 bytes is far above this amount, so it cannot be the reason for the
        // refusal.
        QVERIFY(!m_manager->isCanAlloc(0xFFFFFFFFu));
        QVERIFY(!m_manager->reserve(0xFFFFFFFFu).isGranted());
    }

    void systemFiguresFromProcAndControlGroups_data()
    {
        QTest::addColumn<FakeFiles>("files");
        QTest::addColumn<qint64>("available");

        const QByteArray meminfo = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
                                   "MemAvailable:    8000000 kB\nBuffers:           54156 kB\n";
        // /proc/meminfo counts in units of 1024 bytes, which makes 8192000000 here. The control
        // group files give plain bytes.
        const qint64 memAvailable = qint64(8000000) * 1024;
        const qint64 mb = 1000000;

        QTest::newRow("no group limit: MemAvailable")
            << FakeFiles{{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/app\n"},
                         {"cgroup/cgroup.controllers", "memory"}, {"cgroup/app/memory.max", "max\n"}}
            << memAvailable;
        // 1000 MB limit - 600 MB used + 100 MB of inactive file pages, which the kernel can take
        // back, leaves 500 MB. That is less than MemAvailable, so it is the answer.
        QTest::newRow("v2 limit below: limit less usage, inactive files given back")
            << FakeFiles{{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/app\n"},
                         {"cgroup/cgroup.controllers", "memory"}, {"cgroup/app/memory.max", "1000000000\n"},
                         {"cgroup/app/memory.current", "600000000\n"},
                         {"cgroup/app/memory.stat", "anon 500000000\ninactive_file 100000000\nactive_file 0\n"}}
            << 500 * mb;
        // Same figures as the row before, among keys that merely resemble the right ones. Reading
        // 900 or 800 MB as inactive_file would give 1300 or 1200 MB. The right key is followed by
        // a tab instead of a space.
        QTest::newRow("keys taken whole, at a line's start only")
            << FakeFiles{{"proc/meminfo", "MemAvailable:    8000000 kB\nXMemAvailable: 1 kB\n"},
                         {"proc/self/cgroup", "0::/app\n"},
                         {"cgroup/cgroup.controllers", "memory"}, {"cgroup/app/memory.max", "1000000000\n"},
                         {"cgroup/app/memory.current", "600000000\n"},
                         {"cgroup/app/memory.stat",
                          "xinactive_file 900000000\ninactive_file_all 800000000\ninactive_file\t100000000\n"}}
            << 500 * mb;
        // The group itself has 2000 - 100 = 1900 MB left, but the one above has 1000 - 900 = 100
        // MB. The limits of all groups on the path hold, so the smallest remainder counts.
        QTest::newRow("v2 limit of a group above is the lower")
            << FakeFiles{{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/user/app\n"},
                         {"cgroup/cgroup.controllers", "memory"},
                         {"cgroup/user/app/memory.max", "2000000000"}, {"cgroup/user/app/memory.current", "100000000"},
                         {"cgroup/user/memory.max", "1000000000"}, {"cgroup/user/memory.current", "900000000"}}
            << 100 * mb;
        // The line naming the memory controller gives the path /box/7; the cpu line and the 0::
        // line must not be taken for it. What is left is 2000 - 1500 = 500 MB.
        QTest::newRow("v1 memory controller")
            << FakeFiles{{"proc/meminfo", meminfo}, {"proc/self/cgroup", "5:cpu:/\n4:memory:/box/7\n0::/\n"},
                         {"cgroup/memory/box/7/memory.limit_in_bytes", "2000000000"},
                         {"cgroup/memory/box/7/memory.usage_in_bytes", "1500000000"},
                         {"cgroup/memory/box/7/memory.stat", "cache 10\ntotal_inactive_file 0\n"}}
            << 500 * mb;
        // Version 1 has no word for "no limit" and shows a huge number instead. Less the usage it
        // is still far above MemAvailable, which therefore decides.
        QTest::newRow("v1 without a limit: MemAvailable")
            << FakeFiles{{"proc/meminfo", meminfo}, {"proc/self/cgroup", "4:memory:/box\n"},
                         {"cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712"},
                         {"cgroup/memory/box/memory.usage_in_bytes", "1500000000"}}
            << memAvailable;
        // 1000 - 5000 is held at 0, as a negative result could be mistaken for the -1 that means
        // unknown.
        QTest::newRow("usage above the limit: nothing left")
            << FakeFiles{{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/\n"},
                         {"cgroup/cgroup.controllers", "memory"}, {"cgroup/memory.max", "1000"},
                         {"cgroup/memory.current", "5000"}}
            << qint64(0);
        // MemTotal says nothing about what is free, so it does not stand in for the missing
        // figure.
        QTest::newRow("no figures at all: unknown")
            << FakeFiles{{"proc/meminfo", "MemTotal: 16000000 kB\n"}} << qint64(-1);
    }

    void systemFiguresFromProcAndControlGroups()
    {
        QFETCH(FakeFiles, files);
        QFETCH(qint64, available);
        QTemporaryDir root;
        QVERIFY(writeFiles(root.path(), files));
        const SystemMemory memory(root.filePath(QStringLiteral("proc")), root.filePath(QStringLiteral("cgroup")));
        QCOMPARE(memory.availableBytes(), available);
    }

    void instanceIsCreatedOnceFromManyThreads()
    {
        // Puts away the manager from init(), so that the calls below compete to create a new one.
        MemoryManager::instance(MemoryManager::resetManager());
        QList<QFuture<MemoryManager*>> futures;
        for (int i = 0; i < 8; ++i)
            futures.append(QtConcurrent::run([] { return MemoryManager::instance(); }));
        MemoryManager* seen = MemoryManager::instance();
        for (auto& future : futures)
            QCOMPARE(future.result(), seen);
        // Holds even if a worker was the first to ask: the manager belongs to the GUI thread,
        // where the users are called.
        QCOMPARE(seen->thread(), QThread::currentThread());
        m_manager = nullptr;
    }
};

LIRUNDA_TEST_MAIN(TestMemoryManager)
#include "tst_memorymanager.moc"
