// The real program, started twice: the first start serves the
// single-instance socket and opens what later starts hand over.
#include "FakeService.h"
#include "TestMain.h"

#include <QProcess>
#include <QTemporaryFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket file nobody listens on, as a crashed instance leaves it behind.
bool makeStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= int(sizeof(address.sun_path))) {
        ::close(fd);
        return false;
    }
    qstrcpy(address.sun_path, name.constData());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    QList<QProcess*> m_processes;

    QProcessEnvironment environmentFor(const QString& name)
    {
        QProcessEnvironment environment = testsupport::childEnvironment(name);
        testsupport::writeServiceConfigurationTo(environment.value(QStringLiteral("LIRUNDA_SERVICE_CONFIG")), m_service.baseUrl());
        return environment;
    }

    QProcess* start(const QProcessEnvironment& environment, const QStringList& arguments)
    {
        auto* process = new QProcess(this);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(testsupport::programPath(), arguments);
        m_processes.append(process);
        return process;
    }

    int requestsTo(const QString& path) { return m_service.requestsTo(path).size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(testsupport::programPath()));
        QVERIFY(m_service.start());
        m_service.route(QStringLiteral("*"), FakeResponse::ok("<html><head><title>page</title></head><body>page</body></html>"));
    }

    void init() { m_service.clearRequests(); }

    void cleanup()
    {
        for (QProcess* process : qAsConst(m_processes)) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
        m_processes.clear();
    }

    void secondStartHandsItsUrlsToTheFirst()
    {
        const QProcessEnvironment environment = environmentFor(QStringLiteral("handover"));
        QProcess* first = start(environment, {});
        QVERIFY(first->waitForStarted());
        // No start documents: the home page opens.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/")), 1, 20000);

        QProcess* second = start(environment, { QStringLiteral("-uri"), m_service.url(QStringLiteral("/doc/42")).toString() });
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/doc/42")), 1, 20000);
        QCOMPARE(first->state(), QProcess::Running);

        // A later start without usable URLs only raises the window.
        QProcess* third = start(environment, { QStringLiteral("-uri"), QStringLiteral("ftp://127.0.0.1/x") });
        QVERIFY(third->waitForFinished(15000));
        QCOMPARE(third->exitCode(), 0);
        QTest::qWait(1500);
        QCOMPARE(m_service.requestCount(), 2);
    }

    void staleSocketOfACrashedInstanceIsReplaced()
    {
        const QProcessEnvironment environment = environmentFor(QStringLiteral("stale"));
        const QString socketPath = environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/KERVO_Lirunda");
        QVERIFY(makeStaleSocket(socketPath));

        QProcess* first = start(environment, {});
        QVERIFY(first->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/")), 1, 20000);

        QProcess* second = start(environment, { QStringLiteral("-uri"), m_service.url(QStringLiteral("/after-crash")).toString() });
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/after-crash")), 1, 20000);
    }

    void startDocumentFileOpensEachUsableUrl()
    {
        const QProcessEnvironment environment = environmentFor(QStringLiteral("file"));
        QFile list(environment.value(QStringLiteral("HOME")) + QStringLiteral("/start.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(m_service.url(QStringLiteral("/doc/a")).toEncoded() + "\r\n\r\nftp://127.0.0.1/skip\r\n  "
                   + m_service.url(QStringLiteral("/doc/b")).toEncoded() + "\r\n");
        list.close();

        QProcess* first = start(environment, { list.fileName() });
        QVERIFY(first->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/doc/a")), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/doc/b")), 1, 20000);
        QCOMPARE(requestsTo(QStringLiteral("/")), 0);
    }
};

LIRUNDA_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
