// The real program under a file-size limit (RLIMIT_FSIZE): a write beyond
// it fails like any other write, and the program goes on.
#include "TestMain.h"
#include "core_support.h"

#include <QFile>
#include <QProcess>

#include <csignal>

#include <sys/resource.h>

namespace {

// Starts the program as a desktop would, not as a child of this test: with
// SIGXFSZ at its default action (this process ignores it, and an ignored
// signal stays ignored across exec), and with no file allowed to grow
// beyond 0 bytes. Whether the program survives is then up to its own
// handling.
class LimitedProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        std::signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit;
        limit.rlim_cur = 0;
        limit.rlim_max = 0;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
};

// The signals a process ignores, as the system shows them.
quint64 ignoredSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

} // namespace

class TestFileSizeLimit : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    ProgramRuns m_runs { m_service };
    LimitedProcess m_program;

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(testsupport::programPath()));
        QVERIFY(m_service.start());
        // The disk cache keeps the home page: the program writes it into a
        // file as it arrives, before the page asks for its picture.
        m_service.route(QStringLiteral("/"),
                        FakeResponse::ok("<html><head><title>home</title></head>"
                                         "<body><img src='/picture.png'></body></html>")
                            .header("Cache-Control", "max-age=3600"));
        m_service.route(QStringLiteral("/picture.png"), FakeResponse::withStatus(404));
    }

    void cleanupTestCase()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
    }

    void writesBeyondTheLimitEndNothing()
    {
        m_program.setProcessEnvironment(m_runs.environmentFor(QStringLiteral("limited")));
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(testsupport::programPath(), QStringList());
        QVERIFY(m_program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.requestsTo(QStringLiteral("/picture.png")).isEmpty()
                                     || m_program.state() == QProcess::NotRunning,
                                 60000);
        QVERIFY2(m_program.state() == QProcess::Running,
                 qPrintable(m_program.exitStatus() == QProcess::CrashExit
                                ? QStringLiteral("the program was ended by a signal")
                                : QStringLiteral("the program ended (exit code %1)").arg(m_program.exitCode())));
        QVERIFY(ignoredSignals(m_program.processId()) & (quint64(1) << (SIGXFSZ - 1)));

        m_program.terminate();
        QVERIFY(m_program.waitForFinished(15000));
    }
};

LIRUNDA_TEST_MAIN(TestFileSizeLimit)
#include "tst_filesizelimit.moc"
