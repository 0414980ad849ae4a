/*
 * Runs a private cupsd for a test and drives it through the CUPS command line tools. start()
 * builds a folder tree below the sandbox, writes configuration and PPD there, launches the daemon,
 * waits for its socket and adds the queue. The queue, accepting and cancelling calls go through
 * runTool(), the status queries through toolOutput(), and both point the tool at this scheduler's
 * socket. Printed pages come back as a file that output() reads. The paths derive from m_folder,
 * which start() sets, so start() comes before the other calls.
 */
#include "PrintScheduler.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextStream>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

const char* const schedulerPath = "/usr/sbin/cupsd";
const char* const adminPath = "/usr/sbin/lpadmin";
const char* const statusPath = "/usr/bin/lpstat";
const char* const acceptPath = "/usr/sbin/cupsaccept";
const char* const rejectPath = "/usr/sbin/cupsreject";
const char* const cancelPath = "/usr/bin/cancel";
const char* const driverPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

// chmod applies the mode exactly, whereas the folders mkpath creates get modes that depend on the
// umask.
void setMode(const QString& path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Compares byte counts, not characters: a path with an accented letter takes more UTF-8 bytes than
// it has QChars.
bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

// Runs in the child between fork and exec, and the setting outlasts the exec. The kernel sends the
// signal when the thread that started the child ends, so start() belongs on a thread that lives as
// long as the scheduler is needed.
void PrintScheduler::Process::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

PrintScheduler::PrintScheduler() = default;

PrintScheduler::~PrintScheduler()
{
    stop();
}

bool PrintScheduler::isInstalled()
{
    return QFileInfo::exists(QString::fromLatin1(schedulerPath)) && QFileInfo::exists(QString::fromLatin1(adminPath))
        && QFileInfo::exists(QString::fromLatin1(driverPpd));
}

QString PrintScheduler::outputPath() const
{
    return m_folder + QStringLiteral("/out/queue.pdf");
}

// Here error must not be null, unlike in runTool(). When a step after the launch fails, the daemon
// runs on until stop() or the destructor ends it.
bool PrintScheduler::start(QString* error)
{
    if (!isInstalled()) {
        *error = QStringLiteral("the printing scheduler or the PDF printer driver is not installed");
        return false;
    }
    // Filters run as the scheduler's unprivileged user: it must pass through
    // the sandbox (not list it) to reach the spool.
    const QString sandbox = testsupport::sandboxPath();
    setMode(sandbox, 0711);
    m_folder = sandbox + QStringLiteral("/printing");
    // The empty entry is the folder itself. mkpath also succeeds for a folder that already exists.
    for (const char* sub : { "", "/conf", "/spool", "/spool/tmp", "/cache", "/state", "/log", "/out" })
        QDir().mkpath(m_folder + QLatin1String(sub));
    setMode(m_folder, 0711);
    setMode(m_folder + QStringLiteral("/out"), 0755);

    const QString socket = socketPath();
    const QString conf = m_folder + QStringLiteral("/conf");
    const QString log = m_folder + QStringLiteral("/log/error_log");
    // The policy asks for no authentication, so lpadmin and the other tools work without a
    // password prompt.
    const QString daemonConf = QStringLiteral(
        "Listen %1\n"
        "LogLevel info\n"
        "Browsing No\n"
        "WebInterface No\n"
        "DefaultAuthType None\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n").arg(socket);
    // cupsd refuses file: device URIs unless FileDevice is on, and addQueue() uses one for the
    // output PDF.
    const QString filesConf = QStringLiteral(
        "ServerRoot %1\n"
        "RequestRoot %2/spool\n"
        "TempDir %2/spool/tmp\n"
        "CacheDir %2/cache\n"
        "StateDir %2/state\n"
        "ErrorLog %2/log/error_log\n"
        "AccessLog %2/log/access_log\n"
        "PageLog %2/log/page_log\n"
        "Printcap %2/state/printcap\n"
        "FileDevice Yes\n").arg(conf, m_folder);
    if (!writeText(conf + QStringLiteral("/cupsd.conf"), daemonConf)
        || !writeText(conf + QStringLiteral("/cups-files.conf"), filesConf)) {
        *error = QStringLiteral("cannot write the scheduler's configuration");
        return false;
    }

    // The driver's PPD, told that the printer takes the PDF the filters make,
    // so that the queue's output is a PDF file.
    QFile driver(QString::fromLatin1(driverPpd));
    if (!driver.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the PDF printer driver");
        return false;
    }
    const QString ppd = m_folder + QStringLiteral("/pdf-printer.ppd");
    QFile ppdFile(ppd);
    // The fields of cupsFilter2 are source type, destination type, cost and program; "-" stands
    // for no program, so the data passes unchanged.
    if (!ppdFile.open(QIODevice::WriteOnly)
        || ppdFile.write(driver.readAll() + "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 -\"\n") < 0) {
        *error = QStringLiteral("cannot write the queue's PPD");
        return false;
    }
    // Flushes the PPD to disk now: ppdFile stays in scope until the end of start(), but lpadmin
    // reads the file before that.
    ppdFile.close();

    m_scheduler.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_scheduler.setStandardOutputFile(m_folder + QStringLiteral("/log/stdout"));
    // -f keeps cupsd in the foreground. Otherwise it would detach, and the state and pid of
    // m_scheduler would no longer be the daemon's.
    m_scheduler.start(QString::fromLatin1(schedulerPath),
                      { QStringLiteral("-f"), QStringLiteral("-c"), conf + QStringLiteral("/cupsd.conf"),
                        QStringLiteral("-s"), conf + QStringLiteral("/cups-files.conf") });
    if (!m_scheduler.waitForStarted(10000)) {
        *error = QStringLiteral("the scheduler did not start: ") + m_scheduler.errorString();
        return false;
    }
    // The wait also ends early when the daemon exits, so the state is checked once more to tell
    // that from a socket that appeared.
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(socket) || m_scheduler.state() != QProcess::Running; },
                         20000)
        || m_scheduler.state() != QProcess::Running) {
        *error = QStringLiteral("the scheduler does not listen: ") + this->log();
        return false;
    }
    // For CUPS clients inside this process; the tools get the variable from their own environment.
    qputenv("CUPS_SERVER", QFile::encodeName(socket));

    return addQueue(error);
}

// The place of -E matters: after -p it enables the queue and makes it accept jobs, before it
// lpadmin would read it as a request for encryption.
bool PrintScheduler::addQueue(QString* error)
{
    return runTool(QString::fromLatin1(adminPath),
                   { QStringLiteral("-p"), queueName(), QStringLiteral("-E"), QStringLiteral("-v"),
                     QUrl::fromLocalFile(outputPath()).toString(), QStringLiteral("-P"),
                     m_folder + QStringLiteral("/pdf-printer.ppd") },
                   error);
}

bool PrintScheduler::removeQueue(QString* error)
{
    return runTool(QString::fromLatin1(adminPath), { QStringLiteral("-x"), queueName() }, error);
}

bool PrintScheduler::setAccepting(bool accepting, QString* error)
{
    return runTool(QString::fromLatin1(accepting ? acceptPath : rejectPath), { queueName() }, error);
}

bool PrintScheduler::cancelAllJobs(QString* error)
{
    return runTool(QString::fromLatin1(cancelPath), { QStringLiteral("-a"), queueName() }, error);
}

// Does nothing when no process runs, so the destructor may follow an explicit stop(). The check
// also keeps a pid of 0 from kill(), which would signal this whole process group.
void PrintScheduler::stop()
{
    if (m_scheduler.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_scheduler.processId()), SIGTERM);
    if (!m_scheduler.waitForFinished(10000)) {
        ::kill(pid_t(m_scheduler.processId()), SIGKILL);
        m_scheduler.waitForFinished(5000);
    }
}

bool PrintScheduler::runTool(const QString& program, const QStringList& arguments, QString* error) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces an inherited value, so each tool reaches the scheduler of this object even when a
    // process has several.
    environment.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (error)
            *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(tool.readAll());
        return false;
    }
    return true;
}

// Standard error stays out of the result, so a warning is not taken for a job line.
QByteArray PrintScheduler::toolOutput(const QString& program, const QStringList& arguments) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    const QByteArray output = tool.readAllStandardOutput();
    // A successful tool that printed nothing may yield a null array; it becomes an empty one, as
    // null is kept for failure.
    return output.isNull() ? QByteArray("") : output;
}

// A failed query counts as not idle, so a test that polls goes on waiting.
bool PrintScheduler::isIdle() const
{
    const QByteArray jobs = toolOutput(QString::fromLatin1(statusPath), { QStringLiteral("-o"), queueName() });
    return !jobs.isNull() && jobs.trimmed().isEmpty();
}

int PrintScheduler::jobCount() const
{
    // lpstat wants -W ahead of the -o it applies to. A line such as "LirundaPDF-3 ..." counts as
    // one job; the empty piece after the last newline does not.
    const QByteArray jobs = toolOutput(QString::fromLatin1(statusPath),
                                       { QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"),
                                         queueName() });
    if (jobs.isNull())
        return -1;
    int count = 0;
    for (const QByteArray& line : jobs.split('\n')) {
        if (line.startsWith(queueName().toLatin1() + '-'))
            ++count;
    }
    return count;
}

QByteArray PrintScheduler::output() const
{
    QFile file(outputPath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Trimming is for the comparison alone: data ending in "%%EOF" and a newline is returned with
    // that newline.
    const QByteArray data = file.readAll();
    // Written while the job runs: complete once it ends with the trailer.
    return data.trimmed().endsWith("%%EOF") ? data : QByteArray();
}

// Called before a job, this keeps output() from returning the PDF of the job before it.
void PrintScheduler::removeOutput()
{
    QFile::remove(outputPath());
}

QString PrintScheduler::log() const
{
    QFile file(m_folder + QStringLiteral("/log/error_log"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll().right(4000));
}
