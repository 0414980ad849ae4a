#ifndef LIRUNDA_PLATFORM_SYSTEMPROFILER_H
#define LIRUNDA_PLATFORM_SYSTEMPROFILER_H

#include <QByteArray>
#include <QString>

// The hardware overview that a desktop's system-information tool prints,
// made on Linux from what a normal user may read: the firmware's DMI fields
// and the processor description. One "Key: value" line per item that could
// be read; items that are not readable (the serial number and UUID are
// usually root's alone) are left out.
class SystemProfiler
{
public:
    static QByteArray hardwareOverview();
    // The same from other places; for tests.
    static QByteArray hardwareOverview(const QString& dmiDirectory, const QString& cpuInfoPath);
};

#endif
