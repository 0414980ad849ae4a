// The road of a page: from a change of page or zoom through the image
// request, the stub shown meanwhile and the download progress, to the image
// on the page view, the fit zoom, the retries, the error pictures and the
// display statistics.
#include "viewer/DocumentWidget.h"

#include "ui_DocumentWidget.h"

#include "core/ImageRelease.h"
#include "core/MemoryManager.h"
#include "network/HttpAnswer.h"
#include "platform/PdfRenderKit.h"
#include "service/LiruPageReply.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"
#include "viewer/GraphicsViewPrivate.h"
#include "viewer/Navigator.h"
#include "viewer/Scaler.h"
#include "viewer/ThumbnailModel.h"

#include <QGraphicsItemGroup>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QStateMachine>
#include <QTransform>

#include <cmath>

namespace {

// A delivered image below this resolution is worse than the cached thumbnail.
const double thumbnailDpi = ThumbnailModel::thumbnailDpi;
const double retryDivisor = 2.0;
const double pointsPerInch = 72.0;
const unsigned int imageRoom = 100000000;
// The white stub is drawn at most this many pixels wide or high and scaled
// up: at a large zoom a page-sized pixmap would take gigabytes.
const int stubMaxSide = 2048;
// The page reply's state once its PDF is here (rendering, delivered or not).
const int pdfReceived = 2;

const char statisticDelayedRequest[] = "statisticDelayedRequest";
const char urlProperty[] = "url";
const char pageNumberProperty[] = "pageNumber";

LiruPageReply* pageReplyOf(WebApiProtocolReply* reply)
{
    return reply ? qobject_cast<LiruPageReply*>(reply->originalReply()) : nullptr;
}

} // namespace

// One resolution for the request, the stub and the fit: the size a page
// is asked for at is then the size it is shown at.
double DocumentWidget::screenDpi() const
{
    return ui->graphicsView->logicalDpiX();
}

// The current page's size in points (the default size while none is known).
QSizeF DocumentWidget::currentPageSize() const
{
    return pageSize(navigator->current());
}

// A page's size in points. A sizes answer naming fewer pages than the
// document has leaves the strip without rows for the rest: those pages
// take the default size too, and are asked for like any other.
QSizeF DocumentWidget::pageSize(int page) const
{
    const QSizeF size = thumbnailModel->index(page - 1).data(ThumbnailModel::PageSizeRole).toSizeF();
    return size.isValid() && !size.isEmpty() ? size : ThumbnailModel::defaultSize;
}

void DocumentWidget::setPagePicture(QPixmap picture)
{
    // The previous page may be tens of megabytes: it is freed elsewhere.
    QImage previous = pageView->pageItem->pixmap().toImage();
    pageView->pageItem->setPixmap(picture);
    // Only a thumbnail standing in is stretched (displayLowResStub()).
    pageView->pageItem->setTransform(QTransform());
    ImageRelease::offGuiThread(std::move(previous));
}

void DocumentWidget::abandonReply(WebApiProtocolReply* reply)
{
    WebApiProtocolReply* emitter = reply->signalEmmiter();
    if (reply->isRunning()) {
        connect(emitter, &WebApiProtocolReply::finished, reply, &QObject::deleteLater);
        reply->abort();
    } else {
        reply->deleteLater();
    }
}

void DocumentWidget::changePage()
{
    const bool zoomChange = qobject_cast<Scaler*>(sender()) != nullptr;
    // The zoom a page change fits its page to is that change's own: the
    // page is asked for once, below, at that zoom.
    if (zoomChange && fittingNewPage)
        return;
    const int page = navigator->current();
    // The fit announced again with its value unchanged (once page sizes
    // arrive, and after the first displays): the page is shown, or on its
    // way, at the very resolution the zoom asks for.
    if (zoomChange && page == askedPage && scaler->current() * screenDpi() == askedDpi)
        return;
    keepAtPageEnd = false;
    if (page < 1)
        return;
    const QModelIndex row = thumbnailModel->index(page - 1);
    ui->listViewThumbnails->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);

    // A new page takes its fit before anything is drawn or asked for: the
    // stub is drawn at the zoom the page is shown at, and the page's request
    // goes at it. A fit applied after the request went would ask again.
    if (!zoomChange) {
        const QScopedValueRollback<bool> fitting(fittingNewPage, true);
        updateScale();
    }

    // The stub takes the very pixel size the page's image comes in (the
    // renderer's rounding at the resolution the page is asked for): the
    // image then replaces it without moving the view's contents or range.
    const QSizeF points = currentPageSize();
    const double dpi = scaler->current() * screenDpi();
    if (!std::isfinite(dpi) || dpi <= 0)
        return;
    const int width = pdfPagePixels(points.width(), dpi);
    const int height = pdfPagePixels(points.height(), dpi);
    if (width < 0 || height < 0)
        return;
    const QSize pixels(qMax(1, width), qMax(1, height));

    if (zoomChange) {
        emit reloadCurrentPage();
    } else {
        QSize size = pixels;
        if (size.width() > stubMaxSide || size.height() > stubMaxSide) {
            size.scale(stubMaxSide, stubMaxSide, Qt::KeepAspectRatio);
            size = size.expandedTo(QSize(1, 1));
        }
        // A page whose thumbnail is here shows that at once instead.
        const QString text = thumbnailModel->isPageInCache(page) ? QString() : tr("Loading...");
        const QPixmap stub = pageStub.picture(size, pageView->pageGroup->rotation(), text);
        setPagePicture(stub);
        pageView->pageItem->setScale(size == pixels ? 1.0 : double(pixels.width()) / stub.width());
        emit queryNewPage();
    }

    thumbnailModel->enableOverlay();
    scrollHome();
    // The search highlights of the new page are asked for here.
    requestSearchResultHighlight();

    queryPage(zoomChange, 0);
    askedPage = page;
    askedDpi = dpi;
    updateThumbnailRectangle();
    // The bookmark actions follow the new page here.
    refreshBookmarksControlState();

    refreshShoppingCartControlState();
}

void DocumentWidget::queryPage()
{
    queryPage(false, 0);
}

void DocumentWidget::queryPage(bool isFromScaler)
{
    queryPage(isFromScaler, 0);
}

// The request under way is settled before another is made: kept and
// re-targeted when it still fetches the same page, handed to the thumbnail
// strip or ended otherwise. It never reaches displayPage() again.
void DocumentWidget::settleRunningRequest(int page, qreal customDpi, bool* retargeted)
{
    *retargeted = false;
    WebApiProtocolReply* old = pageReply;
    if (!old)
        return;
    LiruPageReply* oldPage = pageReplyOf(old);
    WebApiProtocolReply* emitter = old->signalEmmiter();

    if (!old->isRunning()) {
        emitter->disconnect(this);
        old->deleteLater();
    } else if (page == statisticsPage) {
        if (oldPage && (oldPage->state() == 1 || oldPage->state() == 2)) {
            oldPage->invalidateDpi(customDpi > 0 ? customDpi : scaler->current() * screenDpi());
            displayLowResStub(page);
            *retargeted = true;
            return;
        }
        emitter->disconnect(this);
        abandonReply(old);
    } else {
        emitter->disconnect(this);
        // The page it fetched is still reported once it arrives.
        if (old->properties.value(QLatin1String(statisticDelayedRequest)).toBool())
            connect(emitter, &WebApiProtocolReply::finished, this, &DocumentWidget::displayFinishedForStatistic);
        if (oldPage && oldPage->state() == 1) {
            // Its download becomes that page's thumbnail; when the strip has
            // that thumbnail already, the request still goes once it ends.
            if (!thumbnailModel->pushPageReply(oldPage->pageNumber, old))
                connect(emitter, &WebApiProtocolReply::finished, old, &QObject::deleteLater);
        } else {
            abandonReply(old);
        }
    }
    pageReply = nullptr;
}

void DocumentWidget::queryPage(bool isFromScaler, qreal customDpi)
{
    const int page = navigator->current();
    bool retargeted = false;
    settleRunningRequest(page, customDpi, &retargeted);
    if (retargeted || page < 1)
        return;

    const double wanted = scaler->current() * screenDpi();
    double ratio = 1.0;
    double dpi = wanted;
    if (customDpi > 0) {
        ratio = wanted / customDpi;
        dpi = customDpi;
    }

    WebApiProtocolReply* reply = thumbnailModel->rejectPageReply(page);
    if (reply) {
        if (LiruPageReply* taken = pageReplyOf(reply))
            taken->invalidateDpi(dpi);
    } else {
        reply = WebApiConstructor::displayPageReply(documentUrl, page, dpi);
    }
    if (!reply)
        return;
    pageReply = reply;
    if (LiruPageReply* liru = pageReplyOf(reply)) {
        liru->requester = this;
        liru->pageNumber = page;
        liru->dpiRatio = ratio;
    }

    WebApiProtocolReply* emitter = reply->signalEmmiter();
    if (!isFromScaler && !reply->properties.value(QLatin1String(statisticDelayedRequest)).toBool()) {
        reply->properties.insert(QLatin1String(statisticDelayedRequest), true);
        reply->properties.insert(QLatin1String(urlProperty), documentUrl);
        reply->properties.insert(QLatin1String(pageNumberProperty), page);
        statisticsPage = page;
        connect(emitter, &WebApiProtocolReply::finished, this, &DocumentWidget::displayFinishedForStatistic);
    }
    connect(emitter, &WebApiProtocolReply::finished, this, &DocumentWidget::refreshScaleOnRecieveNewDisplay);
    connect(emitter, &WebApiProtocolReply::downloadProgress, this, &DocumentWidget::showDownloadProgress);
    displayLowResStub(page);
}

void DocumentWidget::showDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (bytesTotal <= 0)
        return;
    const int tenths = qRound(double(bytesReceived * 10) / double(bytesTotal) - 0.5);
    // A progress bar repaints at once on a new value; the new value joins
    // the window's next frame instead (setUpdatesEnabled(true) schedules it).
    QProgressBar* bar = pageView->progressBar;
    bar->setUpdatesEnabled(false);
    bar->setValue(qBound(0, tenths, 10));
    bar->setUpdatesEnabled(true);
}

void DocumentWidget::refreshScaleOnRecieveNewDisplay()
{
    displayPage();
    // The page sizes may have arrived only meanwhile.
    if (scaleRefreshCount <= 1) {
        ++scaleRefreshCount;
        refreshScaleOnRecieveNewSize();
    }
}

void DocumentWidget::displayPage()
{
    if (!pageReply)
        return;
    pageView->pageItem->setScale(1);
    const int page = navigator->current();

    // A PDF that arrived but gave no image takes the road of an image that
    // cannot be shown below: asked again at half the resolution, then the
    // thumbnail. Every other failure is the service's or the network's.
    LiruPageReply* liru = pageReplyOf(pageReply);
    const bool renderFailed = liru && liru->state() == pdfReceived && liru->pageImage().isNull();
    if (pageReply->error() != QNetworkReply::NoError && !renderFailed) {
        processQueryPageError(pageReply->error());
        return;
    }
    // The page's PDF is here: its thumbnail is asked for even when the strip
    // is busy or it failed before. After a failure of the page itself the
    // same PDF is not asked for once more.
    thumbnailModel->data(thumbnailModel->index(page - 1), ThumbnailModel::ForceRequestRole);

    // The image comes rendered: it is taken as the reply holds it, never
    // decoded from the body here.
    auto* image = qobject_cast<LiruPageReplyParent*>(pageReply->originalReply());
    // Room for the pixmap the image becomes; the image itself is here already.
    QImage picture = image ? image->pageImage() : QImage();
    MemoryManager::instance()->tryFree(imageRoom);
    const double dpi = liru ? liru->dpi() : 0;
    const double reduction = image && image->reductionFactor > 0 ? image->reductionFactor : 1.0;

    if (picture.isNull()) {
        WebApiProtocolReply* failed = pageReply;
        pageReply = nullptr;
        failed->signalEmmiter()->disconnect(this);
        failed->deleteLater();
        const double half = dpi / retryDivisor;
        if (dpi < thumbnailDpi) {
            // Even the lowest resolution failed: nothing more is asked.
            thumbnailModel->disableOverlay();
            pageView->errorText->setText(tr("Error loading page\nThe page could not be read"));
            if (pageView->machine->configuration().contains(pageView->resultGroupState))
                emit reloadCurrentPage();
            emit errorPage();
            return;
        }
        if (half / reduction >= thumbnailDpi || !displayLowResStub(page))
            queryPage(false, half);
        return;
    }

    if (thumbnailDpi > dpi / reduction && displayLowResStub(page)) {
        pageReply->signalEmmiter()->disconnect(this);
        pageReply->deleteLater();
        pageReply = nullptr;
        return;
    }

    pageView->pageItem->setScale(image->dpiCriticalDrop());
    if (ui->actionInvert->isChecked())
        picture.invertPixels(QImage::InvertRgb);
    setPagePicture(QPixmap::fromImage(std::move(picture)));
    // The search highlights follow the zoom here.
    scaleHighlightItemGroup(scaler->current());

    emit viewPage();
    pageReply->signalEmmiter()->disconnect(this);
    pageReply->deleteLater();
    pageReply = nullptr;
}

bool DocumentWidget::displayLowResStub(int pageNumber)
{
    if (!thumbnailModel->isPageInCache(pageNumber))
        return false;
    QPixmap thumbnail = thumbnailModel->thumbnail(pageNumber, false);
    if (thumbnail.isNull() || thumbnail.height() <= 0)
        return false;
    if (ui->actionInvert->isChecked()) {
        QImage inverted = thumbnail.toImage();
        inverted.invertPixels(QImage::InvertRgb);
        thumbnail = QPixmap::fromImage(inverted);
    }
    setPagePicture(thumbnail);

    // The page's size as the stub takes it: never the -1 x -1 of a page
    // the service gave no size for. Stretched to the very pixels the page's
    // image comes in (the thumbnail's own rounding leaves its proportions a
    // hair off), so that the image replaces it without moving the view's
    // contents or range.
    const QSizeF size = pageSize(pageNumber);
    const double dpi = scaler->current() * screenDpi();
    const int width = std::isfinite(dpi) && dpi > 0 ? pdfPagePixels(size.width(), dpi) : -1;
    const int height = std::isfinite(dpi) && dpi > 0 ? pdfPagePixels(size.height(), dpi) : -1;
    if (width > 0 && height > 0) {
        const double across = double(width) / thumbnail.width();
        pageView->pageItem->setScale(across);
        pageView->pageItem->setTransform(QTransform::fromScale(1, double(height) / thumbnail.height() / across));
    } else {
        const double tall = size.height() * screenDpi() / pointsPerInch;
        pageView->pageItem->setScale(tall / thumbnail.height() * scaler->current());
    }
    // The search highlights follow the zoom here.
    scaleHighlightItemGroup(scaler->current());

    emit viewPage();
    return true;
}

void DocumentWidget::processQueryPageError(QNetworkReply::NetworkError errorCode)
{
    thumbnailModel->disableOverlay();
    const QString text = pageReply ? failureText(pageReply) : QString();

    // A cached thumbnail shown while the page loaded must not stay as if
    // it were the page: the view leaves its result first.
    if (pageView->machine->configuration().contains(pageView->resultGroupState))
        emit reloadCurrentPage();
    if (errorCode == QNetworkReply::ContentAccessDenied || errorCode == QNetworkReply::ContentOperationNotPermittedError) {
        emit restrictedPage();
    } else {
        pageView->errorText->setText(tr("Error loading page\nServer replied: %1").arg(text));
        emit errorPage();
    }
    if (pageReply) {
        pageReply->signalEmmiter()->disconnect(this);
        pageReply->deleteLater();
        pageReply = nullptr;
    }
}

void DocumentWidget::displayFinishedForStatistic()
{
    auto* reply = qobject_cast<WebApiProtocolReply*>(sender());
    if (!reply)
        return;
    reply->properties.insert(QLatin1String(statisticDelayedRequest), false);
    QNetworkReply* network = reply->originalReply();
    auto* liru = qobject_cast<LiruPageReply*>(network);
    // Only a page whose image came is reported: a fetch that broke off or a
    // PDF that gave no image may still carry the service's "200".
    if (!liru || httpAnswer::statusCode(liru) != 200 || liru->error() != QNetworkReply::NoError
        || liru->pageImage().isNull())
        return;
    WebApiProtocolReply* statistics = WebApiConstructor::displayPageStatisticsReply(
        reply->properties.value(QLatin1String(urlProperty)).toUrl(),
        reply->properties.value(QLatin1String(pageNumberProperty)).toInt());
    if (!statistics)
        return;
    WebApiProtocolReply* emitter = statistics->signalEmmiter();
    connect(emitter, &WebApiProtocolReply::finished, statistics, &QObject::deleteLater);
    connect(emitter, &WebApiProtocolReply::finished, this, &DocumentWidget::checkInboxReplyForPossibleSessionOutbox);
    connect(emitter, qOverload<QNetworkReply::NetworkError>(&WebApiProtocolReply::error), this,
            &DocumentWidget::checkInboxReplyForPossibleSessionOutbox);
}

// The page's rectangle at zoom 1 as the view shows it, the rotation counted.
bool DocumentWidget::fitBoundingRect(QRectF* bounds)
{
    QSize size = currentPageSize().toSize();
    size = size * screenDpi();
    size = size / pointsPerInch;
    if (size.isEmpty())
        return false;
    QGraphicsPixmapItem* item = pageView->pageItem;
    const qreal saved = item->scale();
    const QTransform stretch = item->transform();
    item->setScale(1);
    item->setTransform(QTransform());
    const QPolygonF scene = item->mapToScene(QRectF(QPointF(0, 0), QSizeF(size)));
    *bounds = ui->graphicsView->transform().map(scene).boundingRect();
    item->setTransform(stretch);
    item->setScale(saved);
    return bounds->width() > 0 && bounds->height() > 0;
}

void DocumentWidget::updateScale()
{
    scaleTimer->setInterval(0);
    if (navigator->current() < 1)
        return;
    QRectF bounds;
    if (ui->actionZoomWidth->isChecked()) {
        if (fitBoundingRect(&bounds))
            scaler->setValue((ui->graphicsView->viewport()->width() - 5) / bounds.width(), true);
    } else if (ui->actionZoomPage->isChecked()) {
        if (fitBoundingRect(&bounds)) {
            const double byWidth = (ui->graphicsView->width() - 10) / bounds.width();
            const double byHeight = (ui->graphicsView->height() - 10) / bounds.height();
            scaler->setValue(qMin(byWidth, byHeight), true);
        }
    }
}

void DocumentWidget::updateScaleByToggle(bool toggled)
{
    if (toggled)
        updateScale();
}

void DocumentWidget::refreshScaleOnRecieveNewSize()
{
    scaler->beginNotifyScaleCorrection();
    updateScale();
    scaler->endNotifyScaleCorrection();
    queryVisibleThumbnails();
}
