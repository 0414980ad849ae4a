#include "network/LinuxInformation.h"

#include "platform/SystemProfiler.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

namespace {

const int hostnameTimeoutMs = 500;
const int profilerTimeoutMs = 2000;

// Runs a tool found on PATH; its output, or none when it could not be
// started, failed or did not finish in time.
std::optional<QByteArray> runTool(const QString& path, const QStringList& arguments, int timeoutMs)
{
    if (path.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(path, arguments, QIODevice::ReadWrite);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace

QByteArray LinuxInformation::hostname()
{
    return runTool(QStandardPaths::findExecutable(QStringLiteral("hostname")), QStringList(), hostnameTimeoutMs)
        .value_or(QByteArray());
}

QByteArray LinuxInformation::cpuinfo()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("system_profiler"));
    const std::optional<QByteArray> output = tool.isEmpty()
        ? std::optional<QByteArray>(SystemProfiler::hardwareOverview())
        : runTool(tool, { QStringLiteral("-detailLevel"), QStringLiteral("1"), QStringLiteral("full"),
                          QStringLiteral("SPHardwareDataType") },
                  profilerTimeoutMs);
    if (!output)
        return QByteArray();

    const int end = output->indexOf('\0');
    const QStringList lines = QString::fromLatin1(end < 0 ? *output : output->left(end)).split(QLatin1Char('\n'));
    QString text;
    for (const char* key : { "Hardware UUID", "Model Name", "Processor Name", "Serial Number" }) {
        QStringList matching;
        for (const QString& line : lines) {
            if (line.contains(QLatin1String(key)))
                matching.append(line);
        }
        text += matching.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    text.remove(QLatin1Char(' '));
    return text.toLatin1();
}
