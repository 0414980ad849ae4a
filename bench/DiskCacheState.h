#ifndef LIRUNDA_BENCH_DISKCACHESTATE_H
#define LIRUNDA_BENCH_DISKCACHESTATE_H

#include <QByteArray>
#include <QUrl>

// The two states every benchmark that goes through the program's network
// manager runs in: its disk cache empty, and full.
namespace bench {

enum class CacheState { Empty, Full };

const char* cacheStateName(CacheState state);

// Empty: nothing cached. Full: the disk cache at its size limit with page
// responses of another document under the service's address (the small PDF
// given three times in four, 150 to 400 kB of noise the fourth), up to the
// last entry that fits, so that the next response the program caches makes
// room. Each fill is made of other addresses (the seed). The cache's own
// work is done before it returns.
void prepareDiskCache(CacheState state, const QUrl& service, const QByteArray& smallPdf, quint32 seed);
// The disk cache's size now, bytes.
qint64 diskCacheSize();
// Its bound, bytes.
qint64 diskCacheMaximum();

} // namespace bench

#endif
