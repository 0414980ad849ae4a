// The thumbnail model's requests: scheduling, cancelling, completion, the
// hand-over of page requests with the viewer, and giving memory back.
#include "viewer/ThumbnailModel.h"

#include "core/LirundaApplication.h"
#include "core/MemoryManager.h"
#include "network/HttpsNetworkRequestManager.h"
#include "service/LiruPageReply.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"
#include "viewer/ThumbnailStateData.h"

#include <QAbstractNetworkCache>
#include <QFutureWatcher>
#include <QImage>
#include <QNetworkReply>
#include <QSignalMapper>
#include <QThread>
#include <QtConcurrent>

#include <climits>
#include <iterator>

namespace {

// Room asked of the memory manager around each decoding.
const unsigned int imageRoom = 100000000;

} // namespace

bool ThumbnailModel::isPageTaken(int page) const
{
    return cache.contains(page) || decoding.contains(page);
}

bool ThumbnailModel::isPageInCache(int page) const
{
    return cache.contains(page);
}

int ThumbnailModel::requestsRunning() const
{
    return inFlight.size() + decoding.size();
}

ThumbnailStateData* ThumbnailModel::stateOf(int page)
{
    ThumbnailStateData*& state = states[page];
    if (!state)
        state = new ThumbnailStateData(this);
    return state;
}

int ThumbnailModel::stateCode(int page) const
{
    const ThumbnailStateData* state = states.value(page);
    return state ? state->state : ThumbnailStateData::Unknown;
}

void ThumbnailModel::prepareThumbnailRequest(int page, bool force)
{
    if (isPageTaken(page))
        return;
    if (!force && requestsRunning() >= maxRequests)
        return;
    if (inFlight.contains(page))
        return;
    // A refused or failed page is not asked again by scrolling.
    if (!force && stateCode(page) != ThumbnailStateData::Unknown)
        return;
    WebApiProtocolReply* reply = WebApiConstructor::thumbnailReply(documentUrl, page, thumbnailDpi);
    if (!reply)
        return;
    enterRequest(page, reply, true);
}

void ThumbnailModel::enterRequest(int page, WebApiProtocolReply* reply, bool followProgress)
{
    inFlight.insert(page, reply);
    if (QObject* previous = mapper->mapping(page))
        mapper->removeMappings(previous);
    ThumbnailStateData* state = stateOf(page);
    state->resetProgress();

    WebApiProtocolReply* emitter = reply->signalEmmiter();
    mapper->setMapping(emitter, page);
    connect(emitter, &WebApiProtocolReply::finished, mapper, qOverload<>(&QSignalMapper::map));
    if (followProgress)
        connect(emitter, &WebApiProtocolReply::downloadProgress, state, &ThumbnailStateData::downloadReceived);
}

WebApiProtocolReply* ThumbnailModel::takeRequest(int page)
{
    WebApiProtocolReply* reply = inFlight.take(page);
    if (!reply)
        return nullptr;
    WebApiProtocolReply* emitter = reply->signalEmmiter();
    mapper->removeMappings(emitter);
    emitter->disconnect(mapper);
    if (ThumbnailStateData* state = states.value(page))
        emitter->disconnect(state);
    return reply;
}

// A request nobody waits for any more: it ends now and goes once its
// signals are delivered.
void ThumbnailModel::abandonRequest(WebApiProtocolReply* reply)
{
    reply->signalEmmiter()->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void ThumbnailModel::abandonAllRequests()
{
    const QList<int> pages = inFlight.keys();
    for (int page : pages) {
        if (WebApiProtocolReply* reply = takeRequest(page))
            abandonRequest(reply);
    }
    inFlight.clear();
    const QList<int> decodes = decoding.keys();
    for (int page : decodes)
        dropDecoding(page);
}

void ThumbnailModel::cancelThumbnailRequest(int page)
{
    if (isPageTaken(page) || !inFlight.contains(page))
        return;
    WebApiProtocolReply* running = inFlight.value(page);
    ThumbnailStateData* state = stateOf(page);
    // A download at least half done is let finish.
    if (running && running->isRunning() && state->isHalfDone())
        return;

    if (WebApiProtocolReply* reply = takeRequest(page)) {
        if (reply->isRunning()) {
            connect(reply->signalEmmiter(), &WebApiProtocolReply::finished, reply, &QObject::deleteLater);
            reply->abort();
        } else {
            reply->deleteLater();
        }
    }
    inFlight.remove(page);
    emit refreshPage(page);
    state->state = ThumbnailStateData::Unknown;
    state->bytesTotal = 0;
}

void ThumbnailModel::cacheThumbnail(int page)
{
    WebApiProtocolReply* reply = inFlight.value(page);
    if (!reply) {
        inFlight.remove(page);
        return;
    }
    takeRequest(page);
    if (reply->error() == QNetworkReply::NoError) {
        takeThumbnailImage(page, reply);
        reply->deleteLater();
        return;
    }
    recordFailure(page, reply->error());
    emit outboxProcessError(page, reply->originalReply());
    reply->deleteLater();
    finishRequest(page);
}

void ThumbnailModel::processError(int page)
{
    WebApiProtocolReply* reply = inFlight.value(page);
    if (!reply) {
        inFlight.remove(page);
        return;
    }
    takeRequest(page);
    recordFailure(page, reply->error());
    reply->deleteLater();
    finishRequest(page);
}

void ThumbnailModel::recordFailure(int page, int error)
{
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
        stateOf(page)->state = ThumbnailStateData::Refused;
        break;
    case QNetworkReply::OperationCanceledError:
        break;
    default:
        stateOf(page)->state = ThumbnailStateData::Failed;
        break;
    }
}

void ThumbnailModel::finishRequest(int page)
{
    invalidatePage(page);
    emit canRequestMore();
}

// A page reply hands over the image its worker rendered. Any other reply's
// body is read here and decoded on the thread pool, so that a burst of
// arriving thumbnails does not hold up the strip.
void ThumbnailModel::takeThumbnailImage(int page, WebApiProtocolReply* reply)
{
    QNetworkReply* network = reply->originalReply();
    if (auto* delivered = qobject_cast<LiruPageReplyParent*>(network)) {
        const QImage image = delivered->pageImage();
        if (!image.isNull()) {
            storeThumbnailImage(page, image);
            finishRequest(page);
            return;
        }
    }
    const QByteArray body = network ? network->readAll() : QByteArray();
    MemoryManager::instance()->tryFree(imageRoom);

    auto* watcher = new DecodeWatcher(this);
    decoding.insert(page, watcher);
    connect(watcher, &DecodeWatcher::finished, this, [this, page, watcher] { decodeFinished(page, watcher); });
    watcher->setFuture(QtConcurrent::run([body] { return QImage::fromData(body); }));
}

void ThumbnailModel::decodeFinished(int page, DecodeWatcher* watcher)
{
    watcher->deleteLater();
    if (decoding.value(page) != watcher)
        return;
    decoding.remove(page);
    const QImage image = watcher->result();
    // A body that is no image leaves the page as it was: it may be asked again.
    if (!image.isNull())
        storeThumbnailImage(page, image);
    finishRequest(page);
}

void ThumbnailModel::storeThumbnailImage(int page, const QImage& image)
{
    MemoryManager::instance()->tryFree(imageRoom);
    const bool first = cache.isEmpty();
    const QPixmap picture = QPixmap::fromImage(image);
    cacheBytes += pixmapBytes(picture) - pixmapBytes(cache.value(page));
    cache.insert(page, picture);
    forgetPictures(page);
    keepWithinCacheLimit(page);
    if (first && QSizeF(image.size()) != placeholderSize) {
        // Pages without a known size look like the first page received. Only
        // their rows change: with none, the strip is not laid out again.
        placeholderSize = image.size();
        if (hasPageWithoutSize()) {
            emit layoutAboutToBeChanged();
            emit layoutChanged();
        }
    }
}

qint64 ThumbnailModel::pixmapBytes(const QPixmap& picture)
{
    return qint64(picture.width()) * picture.height() * picture.depth() / 8;
}

void ThumbnailModel::setCacheLimit(qint64 bytes)
{
    cacheLimit = bytes;
    keepWithinCacheLimit(0);
}

// Received thumbnails beyond the limit go, farthest from the current page
// first (of two as far, the later page); the one just kept stays. A page
// that went is asked for again when its row shows. The pages are kept in
// order, so the farthest is the first or the last of them.
void ThumbnailModel::keepWithinCacheLimit(int keptPage)
{
    while (cacheBytes > cacheLimit) {
        auto first = cache.constBegin();
        if (first != cache.constEnd() && first.key() == keptPage)
            ++first;
        if (first == cache.constEnd())
            return;
        auto last = std::prev(cache.constEnd());
        if (last.key() == keptPage)
            --last;
        const int low = first.key();
        const int high = last.key();
        const int farthest = qAbs(high - overlayPage) >= qAbs(low - overlayPage) ? high : low;
        cacheBytes -= pixmapBytes(cache.take(farthest));
        forgetPictures(farthest);
        invalidatePage(farthest);
    }
}

bool ThumbnailModel::hasPageWithoutSize() const
{
    int sized = 0;
    for (auto size = pageSizes.constBegin(); size != pageSizes.constEnd(); ++size)
        sized += size.key() <= pagesCount && isUsableSize(size.value()) ? 1 : 0;
    return sized < pagesCount;
}

void ThumbnailModel::dropDecoding(int page)
{
    if (DecodeWatcher* watcher = decoding.take(page)) {
        watcher->disconnect(this);
        watcher->deleteLater();
    }
}

bool ThumbnailModel::pushPageReply(int page, WebApiProtocolReply* reply)
{
    if (!reply || isPageTaken(page) || inFlight.contains(page))
        return false;
    if (auto* pageReply = qobject_cast<LiruPageReply*>(reply->originalReply()))
        pageReply->invalidateDpi(thumbnailDpi);
    enterRequest(page, reply, false);
    return true;
}

WebApiProtocolReply* ThumbnailModel::rejectPageReply(int page)
{
    WebApiProtocolReply* reply = inFlight.value(page);
    if (!reply)
        return nullptr;
    auto* pageReply = qobject_cast<LiruPageReply*>(reply->originalReply());
    // Only while the PDF is still on its way: later it is rendered small.
    if (!pageReply || pageReply->state() != 1)
        return nullptr;
    return takeRequest(page);
}

int ThumbnailModel::cleanPageCache(int page)
{
    // Pixmaps live in the GUI thread; the memory manager brings its calls there.
    if (QThread::currentThread() != thread())
        return 0;
    qint64 bytes = 0;
    if (cache.contains(page)) {
        bytes = pixmapBytes(cache.take(page));
        cacheBytes -= bytes;
    } else if (decoding.contains(page)) {
        dropDecoding(page);
    } else {
        return 0;
    }
    forgetPictures(page);
    cancelThumbnailRequest(page);

    const HttpsNetworkRequestManager* manager = LirundaApplication::networkAccessManager();
    if (QAbstractNetworkCache* networkCache = manager ? manager->cache() : nullptr) {
        const QUrl url = WebApiConstructor::displayPageUrl(documentUrl, page, thumbnailDpi);
        networkCache->remove(url);
        networkCache->remove(LiruPageReplyParent::PurifyUrl(url));
    }
    return int(qMin(bytes, qint64(INT_MAX)));
}
