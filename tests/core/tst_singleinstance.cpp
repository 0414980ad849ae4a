// The real program, started more than once: the first start serves the
// single-instance socket and opens what later starts hand over.
#include "TestMain.h"
#include "core_support.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket bound to the path; listening, it answers connections.
int boundSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= int(sizeof(address.sun_path))
        || (qstrcpy(address.sun_path, name.constData()), ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address))) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A folder as another user leaves it: theirs when we may give it away,
// otherwise open to everyone.
bool makeForeignFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0)
        return false;
    if (::geteuid() == 0)
        return ::chown(name.constData(), 65534, 65534) == 0;
    return ::chmod(name.constData(), 0777) == 0;
}

QString userName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    ProgramRuns m_runs { m_service };

    int requestsTo(const QString& path) { return m_service.requestsTo(path).size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(testsupport::programPath()));
        QVERIFY(m_service.start());
        m_service.route(QStringLiteral("*"), FakeResponse::ok("<html><head><title>page</title></head><body>page</body></html>"));
    }

    void init() { m_service.clearRequests(); }
    void cleanup() { m_runs.stopAll(); }

    void secondStartHandsItsUrlsToTheFirst()
    {
        const QProcessEnvironment environment = m_runs.environmentFor(QStringLiteral("handover"));
        QProcess* first = m_runs.start(environment, {});
        QVERIFY(first->waitForStarted());
        // No start documents: the home page opens.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/")), 1, 20000);

        QProcess* second = m_runs.start(environment, { QStringLiteral("-uri"), m_service.url(QStringLiteral("/doc/42")).toString() });
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/doc/42")), 1, 20000);
        QCOMPARE(first->state(), QProcess::Running);

        // A later start without usable URLs only raises the window.
        QProcess* third = m_runs.start(environment, { QStringLiteral("-uri"), QStringLiteral("ftp://127.0.0.1/x") });
        QVERIFY(third->waitForFinished(15000));
        QCOMPARE(third->exitCode(), 0);
        QTest::qWait(1500);
        // The two pages; besides them only the session's one update check
        // reaches the service.
        const QList<FakeRequest> requests = m_service.requests();
        const auto pages = std::count_if(requests.cbegin(), requests.cend(), [](const FakeRequest& request) {
            return request.path != QLatin1String("/update/latest.ini");
        });
        QCOMPARE(int(pages), 2);
    }

    void staleSocketOfACrashedInstanceIsReplaced()
    {
        const QProcessEnvironment environment = m_runs.environmentFor(QStringLiteral("stale"));
        const int stale = boundSocket(socketPathIn(environment));
        QVERIFY(stale >= 0);
        ::close(stale);

        QProcess* first = m_runs.start(environment, {});
        QVERIFY(first->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/")), 1, 20000);

        QProcess* second = m_runs.start(environment, { QStringLiteral("-uri"), m_service.url(QStringLiteral("/after-crash")).toString() });
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/after-crash")), 1, 20000);
    }

    void startDocumentFileOpensEachUsableUrl()
    {
        const QProcessEnvironment environment = m_runs.environmentFor(QStringLiteral("file"));
        QFile list(environment.value(QStringLiteral("HOME")) + QStringLiteral("/start.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(m_service.url(QStringLiteral("/doc/a")).toEncoded() + "\r\n\r\nftp://127.0.0.1/skip\r\n  "
                   + m_service.url(QStringLiteral("/doc/b")).toEncoded() + "\r\n");
        list.close();

        QProcess* first = m_runs.start(environment, { list.fileName() });
        QVERIFY(first->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/doc/a")), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/doc/b")), 1, 20000);
        QCOMPARE(requestsTo(QStringLiteral("/")), 0);
    }

    // Two starts reach the channel at the same moment: one serves it, the
    // other hands its document over and ends, and later starts find the one
    // that stayed.
    void twoStartsAtTheSameMomentLeaveOneInstance()
    {
        const QProcessEnvironment environment = m_runs.environmentFor(QStringLiteral("race"));
        // Each start reads its start document from a pipe and waits there
        // until both pipes are closed together.
        QStringList pipes;
        QList<QProcess*> starts;
        for (const char* name : { "a", "b" }) {
            const QString pipe = environment.value(QStringLiteral("HOME")) + QStringLiteral("/start-") + QLatin1String(name);
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            pipes << pipe;
        }
        for (const QString& pipe : qAsConst(pipes))
            starts << m_runs.start(environment, { pipe });
        QList<int> writers;
        for (const QString& pipe : qAsConst(pipes)) {
            int writer = -1;
            // Opens once a start is there to read.
            QTRY_VERIFY_WITH_TIMEOUT(writer >= 0 || (writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK)) >= 0,
                                     20000);
            writers << writer;
        }
        for (int i = 0; i < writers.size(); ++i) {
            const QByteArray line = m_service.url(QStringLiteral("/race/%1").arg(QChar(QLatin1Char('a' + i)))).toEncoded() + '\n';
            QCOMPARE(::write(writers.at(i), line.constData(), size_t(line.size())), ssize_t(line.size()));
        }
        for (int writer : qAsConst(writers))
            ::close(writer);

        QTRY_VERIFY_WITH_TIMEOUT(starts.at(0)->state() == QProcess::NotRunning || starts.at(1)->state() == QProcess::NotRunning, 20000);
        const int ended = starts.at(0)->state() == QProcess::NotRunning ? 0 : 1;
        QCOMPARE(starts.at(ended)->exitStatus(), QProcess::NormalExit);
        QCOMPARE(starts.at(ended)->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/race/a")), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/race/b")), 1, 20000);

        QProcess* third = m_runs.start(environment, { QStringLiteral("-uri"), m_service.url(QStringLiteral("/race/c")).toString() });
        QVERIFY(third->waitForFinished(15000));
        QCOMPARE(third->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/race/c")), 1, 20000);
        QCOMPARE(starts.at(1 - ended)->state(), QProcess::Running);
    }

    // Without a runtime folder of the session, the socket goes to a folder of
    // our own: never one that another user made first, however they named it.
    void channelStaysOutOfOtherUsersFolders()
    {
        QProcessEnvironment environment = m_runs.environmentFor(QStringLiteral("foreign"));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const QString temporary = environment.value(QStringLiteral("TMPDIR"));
        const QString runtimeFallback = temporary + QStringLiteral("/runtime-") + userName();
        const QString ownName = temporary + QStringLiteral("/KERVO_Lirunda-") + QString::number(::geteuid());
        QVERIFY(makeForeignFolder(runtimeFallback));
        QVERIFY(makeForeignFolder(ownName));

        int connections = 0;
        QList<QLocalServer*> listeners;
        for (const QString& folder : { temporary, runtimeFallback, ownName }) {
            auto* listener = new QLocalServer(this);
            QVERIFY(listener->listen(folder + QStringLiteral("/KERVO_Lirunda")));
            connect(listener, &QLocalServer::newConnection, this, [&connections] { ++connections; });
            listeners << listener;
        }

        QProcess* first = m_runs.start(environment, { QStringLiteral("-uri"), m_service.url(QStringLiteral("/doc?token=SECRET123")).toString() });
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/doc")), 1, 20000);
        QCOMPARE(first->state(), QProcess::Running);

        // Later starts still find it, in the folder it made for itself.
        QProcess* second = m_runs.start(environment, { QStringLiteral("-uri"), m_service.url(QStringLiteral("/doc2")).toString() });
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/doc2")), 1, 20000);
        QCOMPARE(connections, 0);
        qDeleteAll(listeners);
    }

    // A socket under our name whose server runs as another user gets nothing.
    void serverOfAnotherUserGetsNothing()
    {
        if (::geteuid() != 0)
            QSKIP("Serving a socket as another user needs root.");
        const QProcessEnvironment environment = m_runs.environmentFor(QStringLiteral("peer"));
        const int descriptor = boundSocket(socketPathIn(environment));
        QVERIFY(descriptor >= 0);
        // The listening socket carries the user it was made to listen by.
        QCOMPARE(::seteuid(65534), 0);
        const int listened = ::listen(descriptor, 8);
        QCOMPARE(::seteuid(0), 0);
        QCOMPARE(listened, 0);
        QLocalServer foreign;
        QVERIFY(foreign.listen(descriptor));

        QProcess* start = m_runs.start(environment, { QStringLiteral("-uri"), m_service.url(QStringLiteral("/secret")).toString() });
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/secret")), 1, 20000);
        QCOMPARE(start->state(), QProcess::Running);
        QByteArray received;
        while (QLocalSocket* peer = foreign.nextPendingConnection())
            received += peer->readAll();
        QVERIFY(!received.contains("secret"));
    }
};

LIRUNDA_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
