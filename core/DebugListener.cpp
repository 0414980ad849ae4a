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

namespace Logging {

namespace {
QMutex fileMutex;
}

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
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
    case QtWarningMsg:
    case QtCriticalMsg: {
        const QString line = formatLine(message);
        QMetaObject::invokeMethod(this, "saveToFile", Qt::QueuedConnection, Q_ARG(QString, line));
        break;
    }
    case QtFatalMsg:
        // The process aborts right after this call: a queued write would
        // never happen.
        saveToFile(formatLine(message));
        break;
    }
    if (m_previousHandler)
        m_previousHandler(type, context, message);
}

void DebugListener::saveToFile(QString message)
{
    QMutexLocker lock(&fileMutex);
    const QString name = currentFileName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile file(name);
    const bool created = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (created)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTextStream stream(&file);
    stream << message;
}

void myMsgHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    DebugListener::instance()->handle(type, context, message);
}

} // namespace Logging
