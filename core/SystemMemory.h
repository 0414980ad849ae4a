#ifndef LIRUNDA_CORE_SYSTEMMEMORY_H
#define LIRUNDA_CORE_SYSTEMMEMORY_H

#include <QString>
#include <QStringList>

// How much memory this process may still take without pushing the system
// into swapping or its out-of-memory killer: the kernel's MemAvailable, or
// what the process's control groups (v1 or v2, the own group and every one
// above it) still leave below their limits, whichever is lower.
//
// Linux grants almost any malloc (overcommit), so a trial allocation says
// nothing; these figures do.
class SystemMemory
{
public:
    // The folders where proc(5) and the control-group file systems are
    // mounted; other roots are for tests.
    explicit SystemMemory(const QString& procRoot = QStringLiteral("/proc"),
                          const QString& cgroupRoot = QStringLiteral("/sys/fs/cgroup"));
    ~SystemMemory();
    SystemMemory(const SystemMemory&) = delete;
    SystemMemory& operator=(const SystemMemory&) = delete;

    // Bytes available now; -1 when the system does not say.
    qint64 availableBytes() const;

private:
    struct Group
    {
        QString folder;
        bool version2;
    };

    qint64 memAvailable() const;
    static qint64 groupAvailable(const Group& group);
    void findLimitedGroups(const QString& cgroupRoot);

    QString m_procRoot;
    // meminfo stays open: it is read before every large rendering.
    int m_memInfo = -1;
    // Groups with a limit, found once: a process does not change its groups.
    QList<Group> m_limited;
};

#endif
