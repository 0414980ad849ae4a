#include "core/SystemMemory.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Limits at or above this mean "none" (v1 writes a number near 2^63).
const qint64 unlimited = qint64(1) << 62;

// The whole of a small kernel file; empty when it cannot be read. Plain
// system calls: this runs on pool threads before every large rendering.
QByteArray readSmallFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    char buffer[8192];
    QByteArray content;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0 || content.size() > 1024 * 1024)
            break;
        content.append(buffer, int(got));
    }
    ::close(fd);
    return content;
}

// A number alone in a file ("max" and anything else unreadable: -1).
qint64 readNumber(const QString& path)
{
    bool ok = false;
    const qint64 value = readSmallFile(path).trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

// The value of "key value" or "key: value kB" lines; -1 when missing. The
// key is looked up in place: splitting the file into lines cost more than
// reading it.
qint64 keyedValue(const QByteArray& content, const QByteArray& key, qint64 unit)
{
    for (int from = 0; from < content.size();) {
        const int at = content.indexOf(key, from);
        if (at < 0)
            return -1;
        from = at + 1;
        const int end = at + key.size();
        const bool lineStart = at == 0 || content.at(at - 1) == '\n';
        if (!lineStart || (end < content.size() && content.at(end) != ' ' && content.at(end) != '\t'))
            continue;
        int first = end;
        while (first < content.size() && (content.at(first) == ' ' || content.at(first) == '\t'))
            ++first;
        int last = first;
        while (last < content.size() && content.at(last) != ' ' && content.at(last) != '\t' && content.at(last) != '\n')
            ++last;
        bool ok = false;
        const qint64 value = content.mid(first, last - first).toLongLong(&ok);
        return ok && value >= 0 ? value * unit : -1;
    }
    return -1;
}

} // namespace

SystemMemory::SystemMemory(const QString& procRoot, const QString& cgroupRoot)
    : m_procRoot(procRoot)
    , m_memInfo(::open(QFile::encodeName(procRoot + QStringLiteral("/meminfo")).constData(), O_RDONLY | O_CLOEXEC))
{
    findLimitedGroups(cgroupRoot);
}

SystemMemory::~SystemMemory()
{
    if (m_memInfo >= 0)
        ::close(m_memInfo);
}

void SystemMemory::findLimitedGroups(const QString& cgroupRoot)
{
    // Lines "id:controllers:path": "0::path" is the unified (v2) hierarchy,
    // a line naming "memory" the v1 memory controller.
    const QList<QByteArray> lines = readSmallFile(m_procRoot + QStringLiteral("/self/cgroup")).split('\n');
    for (const QByteArray& line : lines) {
        const int first = line.indexOf(':');
        const int second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString path = QString::fromUtf8(line.mid(second + 1)).trimmed();
        if (path.contains(QLatin1String("..")))
            continue;

        QString top;
        bool version2 = false;
        if (controllers.isEmpty()) {
            version2 = true;
            top = QFileInfo::exists(cgroupRoot + QStringLiteral("/cgroup.controllers"))
                ? cgroupRoot
                : cgroupRoot + QStringLiteral("/unified");
        } else if (controllers.split(',').contains("memory")) {
            top = cgroupRoot + QStringLiteral("/memory");
        } else {
            continue;
        }

        // The own group and each one above it: every limit on the way applies.
        const QString limitFile = version2 ? QStringLiteral("/memory.max") : QStringLiteral("/memory.limit_in_bytes");
        QString relative = QDir::cleanPath(QStringLiteral("/") + path);
        for (;;) {
            const QString folder = relative == QLatin1String("/") ? top : top + relative;
            const qint64 limit = readNumber(folder + limitFile);
            if (limit >= 0 && limit < unlimited)
                m_limited.append({folder, version2});
            if (relative == QLatin1String("/"))
                break;
            relative = QFileInfo(relative).path();
        }
    }
}

qint64 SystemMemory::memAvailable() const
{
    // Read from its start each time, from any thread (pread moves no
    // shared offset); the line comes early, within the first block.
    char block[4096];
    const ssize_t got = m_memInfo >= 0 ? ::pread(m_memInfo, block, sizeof block, 0) : -1;
    if (got > 0) {
        const qint64 value = keyedValue(QByteArray::fromRawData(block, int(got)), "MemAvailable:", 1024);
        if (value >= 0 || got < qint64(sizeof block))
            return value;
    }
    return keyedValue(readSmallFile(m_procRoot + QStringLiteral("/meminfo")), "MemAvailable:", 1024);
}

qint64 SystemMemory::groupAvailable(const Group& group)
{
    const qint64 limit =
        readNumber(group.folder + (group.version2 ? QStringLiteral("/memory.max") : QStringLiteral("/memory.limit_in_bytes")));
    const qint64 usage =
        readNumber(group.folder + (group.version2 ? QStringLiteral("/memory.current") : QStringLiteral("/memory.usage_in_bytes")));
    if (limit < 0 || limit >= unlimited || usage < 0)
        return -1;
    // The group's usage counts its page cache; what is inactive there is
    // given back on demand, as MemAvailable counts it too.
    const QByteArray stat = readSmallFile(group.folder + QStringLiteral("/memory.stat"));
    const qint64 inactiveFiles = qMax<qint64>(0, keyedValue(stat, group.version2 ? "inactive_file" : "total_inactive_file", 1));
    return std::clamp(limit - usage + inactiveFiles, qint64(0), limit);
}

qint64 SystemMemory::availableBytes() const
{
    qint64 available = memAvailable();
    for (const Group& group : m_limited) {
        const qint64 left = groupAvailable(group);
        if (left >= 0)
            available = available < 0 ? left : qMin(available, left);
    }
    return available;
}
