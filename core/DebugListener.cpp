#include "core/DebugListener.h"

#include "core/LirundaSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTextStream>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace Logging {

namespace {

// Guards the pending lines.
QMutex pendingMutex;
// Keeps writes to the file one at a time and in order; recursive, since
// writing might itself make a message.
QRecursiveMutex fileMutex;

void writeAtExit()
{
    DebugListener::instance()->writePending();
}

// Whether queued work can still reach the listener's thread.
bool eventLoopAhead()
{
    return QCoreApplication::instance() && !QCoreApplication::closingDown();
}

} // namespace

DebugListener::DebugListener()
    : m_options(TimeStamp | ThreadInfo)
    , m_baseName(QCoreApplication::applicationName())
{
}

DebugListener* DebugListener::instance()
{
    static DebugListener* listener = new DebugListener;
    return listener;
}

void DebugListener::install()
{
    if (m_installed)
        return;
    m_previousHandler = qInstallMessageHandler(myMsgHandler);
    m_installed = true;
    // Lines queued when the event loop has ended are written as the
    // application object goes.
    static bool exitHookAdded = false;
    if (!exitHookAdded) {
        exitHookAdded = true;
        qAddPostRoutine(writeAtExit);
    }
}

void DebugListener::uninstall()
{
    if (!m_installed)
        return;
    qInstallMessageHandler(m_previousHandler);
    m_previousHandler = nullptr;
    m_installed = false;
}

QString DebugListener::currentFileName() const
{
    return QStringLiteral("%1/%2-%3.log")
        .arg(LirundaSettings::appDataPath(), m_baseName,
             QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
}

QString DebugListener::formatLine(const QString& message) const
{
    QString line;
    if (m_options.testFlag(TimeStamp))
        line += QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(' ');
    if (m_options.testFlag(ThreadInfo)) {
        QString thread;
        QDebug(&thread).nospace() << QThread::currentThread();
        line += thread + QLatin1Char(' ');
    }
    line += QStringLiteral("%1\r\n").arg(message);
    return line;
}

void DebugListener::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString line = formatLine(message);
    if (type == QtFatalMsg) {
        // The process aborts right after this call: nothing queued would
        // ever be written.
        writePending();
        saveToFile(line);
    } else {
        bool schedule = false;
        {
            QMutexLocker lock(&pendingMutex);
            m_pending.append(line);
            schedule = !std::exchange(m_writeScheduled, true);
        }
        if (!eventLoopAhead())
            writePending();
        else if (schedule)
            QMetaObject::invokeMethod(this, "writePending", Qt::QueuedConnection);
    }
    if (m_previousHandler)
        m_previousHandler(type, context, message);
}

void DebugListener::writePending()
{
    QMutexLocker fileLock(&fileMutex);
    QStringList lines;
    {
        QMutexLocker lock(&pendingMutex);
        lines = std::exchange(m_pending, QStringList());
        m_writeScheduled = false;
    }
    if (!lines.isEmpty())
        writeLines(lines);
}

void DebugListener::saveToFile(QString message)
{
    writeLines(QStringList { message });
}

void DebugListener::writeLines(const QStringList& lines)
{
    QMutexLocker lock(&fileMutex);
    const QString name = currentFileName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    // Owner-only from the moment it exists.
    const int descriptor = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    QFile file;
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return;
    }
    QTextStream stream(&file);
    for (const QString& line : lines)
        stream << line;
}

void myMsgHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    DebugListener::instance()->handle(type, context, message);
}

} // namespace Logging
