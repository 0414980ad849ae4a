#ifndef LIRUNDA_BENCH_RESIDENTMEMORY_H
#define LIRUNDA_BENCH_RESIDENTMEMORY_H

#include <QtGlobal>

// This process's resident memory as the kernel counts it.
namespace bench {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), or -1.
qint64 statusKilobytes(const char* field);
// Sets the peak resident size (VmHWM) back to the current one; false when
// the kernel does not allow it.
bool resetResidentPeak();

} // namespace bench

#endif
