#include "platform/SystemProfiler.h"

#include <QFile>
#include <QStringList>

namespace {

// Firmware fields hold a short line; anything longer is not what we want.
const qint64 maxFieldBytes = 256;
const qint64 maxCpuInfoBytes = 1024 * 1024;

QByteArray readField(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(maxFieldBytes).trimmed();
}

QByteArray processorName(const QString& cpuInfoPath)
{
    QFile file(cpuInfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QList<QByteArray> lines = file.read(maxCpuInfoBytes).split('\n');
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == "model name")
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

void appendItem(QByteArray& overview, const char* key, const QByteArray& value)
{
    // One line per item: a value never brings a line of its own.
    QByteArray clean = value;
    clean.replace('\n', ' ').replace('\r', ' ').replace('\0', ' ');
    if (!clean.isEmpty())
        overview += QByteArray("      ") + key + ": " + clean + '\n';
}

} // namespace

QByteArray SystemProfiler::hardwareOverview()
{
    return hardwareOverview(QStringLiteral("/sys/class/dmi/id"), QStringLiteral("/proc/cpuinfo"));
}

QByteArray SystemProfiler::hardwareOverview(const QString& dmiDirectory, const QString& cpuInfoPath)
{
    const QString dmi = dmiDirectory + QLatin1Char('/');
    QByteArray overview("Hardware:\n\n    Hardware Overview:\n\n");
    appendItem(overview, "Model Name", readField(dmi + QStringLiteral("product_name")));
    appendItem(overview, "Processor Name", processorName(cpuInfoPath));
    appendItem(overview, "Serial Number (system)", readField(dmi + QStringLiteral("product_serial")));
    appendItem(overview, "Hardware UUID", readField(dmi + QStringLiteral("product_uuid")));
    return overview;
}
