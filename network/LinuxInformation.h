#ifndef LIRUNDA_NETWORK_LINUXINFORMATION_H
#define LIRUNDA_NETWORK_LINUXINFORMATION_H

#include <QByteArray>

// The machine descriptions that go into the workstation hash, from the
// command-line tools found on PATH. A tool that is missing, fails or takes
// too long gives an empty text.
class LinuxInformation
{
public:
    // The unchanged output of `hostname`, line end included.
    static QByteArray hostname();
    // The hardware lines of `system_profiler` (our own overview when no such
    // tool is installed), grouped by key, spaces removed.
    static QByteArray cpuinfo();
};

#endif
