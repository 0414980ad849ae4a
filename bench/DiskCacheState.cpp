#include "DiskCacheState.h"

#include "core/LirundaApplication.h"
#include "network/ExpiringDiskCache.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/NetworkDualCache.h"

#include <QIODevice>
#include <QNetworkCacheMetaData>
#include <QNetworkRequest>
#include <QRandomGenerator>

namespace bench {

namespace {

NetworkDualCache* programCache()
{
    return qobject_cast<NetworkDualCache*>(LirundaApplication::networkAccessManager()->cache());
}

QByteArray randomBytes(QRandomGenerator& random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

} // namespace

const char* cacheStateName(CacheState state)
{
    return state == CacheState::Empty ? "empty" : "full";
}

void prepareDiskCache(CacheState state, const QUrl& service, const QByteArray& smallPdf, quint32 seed)
{
    NetworkDualCache* cache = programCache();
    ExpiringDiskCache* disk = cache->diskPart();
    cache->clear();
    disk->waitForExpiry(60000);
    if (state == CacheState::Empty)
        return;
    QRandomGenerator random(seed);
    for (int i = 0;; ++i) {
        const bool page = i % 4 == 0;
        const QByteArray body = page ? randomBytes(random, 150000 + int(random.bounded(250000))) : smallPdf;
        if (disk->cacheSize() + body.size() + 1024 > disk->maximumCacheSize())
            break;
        QNetworkCacheMetaData meta;
        meta.setUrl(service.resolved(QUrl(QStringLiteral("/doc/fill-%1/page/%2/display").arg(seed).arg(i + 1))));
        meta.setSaveToDisk(true);
        meta.setRawHeaders({ { "Content-Type", "application/pdf" },
                             { "Content-Length", QByteArray::number(body.size()) },
                             { "Connection", "keep-alive" } });
        meta.setAttributes({ { QNetworkRequest::HttpStatusCodeAttribute, 200 },
                             { QNetworkRequest::HttpReasonPhraseAttribute, QByteArray("OK") } });
        QIODevice* device = cache->prepare(meta);
        device->write(body);
        cache->insert(device);
        if (i % 32 == 31)
            disk->waitForExpiry(60000);
    }
    disk->waitForExpiry(60000);
}

qint64 diskCacheSize()
{
    return programCache()->diskPart()->cacheSize();
}

qint64 diskCacheMaximum()
{
    return programCache()->diskPart()->maximumCacheSize();
}

} // namespace bench
