// The memory manager: who is asked, in which order, with what, and when the
// asking stops; calls from worker threads reach the users in the GUI thread.
#include "TestMain.h"

#include "core/MemoryManager.h"
#include "core/MemoryUser.h"

#include <QThread>
#include <QtConcurrent>

namespace {

struct Call
{
    QString user;
    unsigned int bytes;
};

QList<Call> calls;
QList<QThread*> callThreads;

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
    MemoryManager* m_manager = nullptr;
    int m_probes = 0;
    QList<bool> m_probeAnswers;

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
        FakeUser late(QStringLiteral("late"), 2, { 100 });
        FakeUser first(QStringLiteral("first"), 1, { 300 });
        FakeUser last(QStringLiteral("last"), 3, { 600 });
        m_manager->registerMemoryUser(&late);
        m_manager->registerMemoryUser(&first);
        m_manager->registerMemoryUser(&last);
        // Fails at first; succeeds once the last user made up the remainder.
        useProbe({ false, true });
        QVERIFY(m_manager->tryFree(1000));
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
        QCOMPARE(trace(), QStringLiteral("a:500 a:500 b:500"));
    }

    void largestAmountNeverSucceeds()
    {
        FakeUser a(QStringLiteral("a"), 1, { 10, 10 });
        FakeUser b(QStringLiteral("b"), 1, { 20, 20 });
        m_manager->registerMemoryUser(&a);
        m_manager->registerMemoryUser(&b);
        useProbe({ true, true, true, true, true });
        QVERIFY(!m_manager->tryFree(0xFFFFFFFFu));
        QCOMPARE(m_probes, 0); // never even tried
        QCOMPARE(calls.size(), 4);
        QCOMPARE(calls.at(1).bytes, 0xFFFFFFFFu - 10);
        QCOMPARE(calls.at(2).bytes, 0xFFFFFFFFu);
        QCOMPARE(calls.at(3).bytes, 0xFFFFFFFFu);
    }

    void destroyedUsersAreSkippedAndNoUsersMeansProbe()
    {
        auto* gone = new FakeUser(QStringLiteral("gone"), 1, { 1 });
        m_manager->registerMemoryUser(gone);
        delete gone;
        QVERIFY(m_manager->sortedMemoryUsers().isEmpty());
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
        QTRY_VERIFY(result.isFinished());
        QVERIFY(result.result());
        QCOMPARE(trace(), QStringLiteral("a:100"));
        QCOMPARE(callThreads.first(), QThread::currentThread());
    }

    void instanceIsCreatedOnceFromManyThreads()
    {
        MemoryManager::instance(MemoryManager::resetManager());
        QList<QFuture<MemoryManager*>> futures;
        for (int i = 0; i < 8; ++i)
            futures.append(QtConcurrent::run([] { return MemoryManager::instance(); }));
        MemoryManager* seen = MemoryManager::instance();
        for (auto& future : futures)
            QCOMPARE(future.result(), seen);
        QCOMPARE(seen->thread(), QThread::currentThread());
        m_manager = nullptr;
    }
};

LIRUNDA_TEST_MAIN(TestMemoryManager)
#include "tst_memorymanager.moc"
