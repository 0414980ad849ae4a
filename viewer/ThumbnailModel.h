#ifndef LIRUNDA_VIEWER_THUMBNAILMODEL_H
#define LIRUNDA_VIEWER_THUMBNAILMODEL_H

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUrl>

class DocumentBookmarks;
class QImage;
class QNetworkReply;
class QSignalMapper;
class ThumbnailStateData;
class WebApiProtocolReply;
template<typename T> class QFutureWatcher;

// The model behind the viewer's thumbnail strip: one row per page (row r is
// page r + 1). It fetches the document's page sizes once, requests small
// page images only for the rows the view asks for (at most six at a time),
// keeps the images it received, and draws each row's picture: the image at a
// third of its size, or a placeholder, with the bookmark mark and the outline
// of the part of the current page that the main view shows.
//
// The view drives the requests through data() roles:
//   PrepareRequestRole (33)  ask for the row's thumbnail (not beyond six)
//   CancelRequestRole  (34)  cancel it, unless at least half downloaded
//   ForceRequestRole   (35)  ask even when six are running, or after a failure
//   PageSizeRole       (36)  the page size in points (QSizeF)
// The first three answer nothing.
class ThumbnailModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        PrepareRequestRole = Qt::UserRole + 1,
        CancelRequestRole = Qt::UserRole + 2,
        ForceRequestRole = Qt::UserRole + 3,
        PageSizeRole = Qt::UserRole + 4,
    };

    // Points, for a page without a known size.
    static const QSizeF defaultSize;
    static constexpr double thumbnailDpi = 28.8;
    static constexpr int maxRequests = 6;
    // The largest page side taken from the service, in points (some 350 m):
    // every pixel size the viewer works out from it, up to the largest zoom,
    // stays within what its integer sizes hold.
    static constexpr double maxPageSide = 1e6;
    // Bytes of received thumbnails kept; beyond it those farthest from the
    // current page go (and are asked for again when they show).
    static constexpr qint64 defaultCacheLimit = 64 * 1024 * 1024;

    ThumbnailModel(QUrl documentUrl, int pagesCount, QObject* parent);
    ~ThumbnailModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The received image (or the placeholder); decorated: the row's picture.
    QPixmap thumbnail(int page, bool decorated) const;

    // Takes over the viewer's running request of a page, re-targeted at
    // thumbnail resolution. False when the model already has or is fetching
    // that thumbnail: the request then stays the caller's.
    bool pushPageReply(int page, WebApiProtocolReply* reply);
    // Hands a page's thumbnail request to the viewer while its PDF is still
    // being fetched; null otherwise. The caller owns what it gets.
    WebApiProtocolReply* rejectPageReply(int page);

    bool isPageInCache(int page) const;
    void setCacheLimit(qint64 bytes);
    // Drops the page's image and its network-cache entries; the bytes freed.
    int cleanPageCache(int page);
    // The size in points as the service gave it; -1 x -1 when it gave none.
    QSizeF getPageSize(int page) const;

    void setBookmarks(DocumentBookmarks* client);
    bool isPageMarked(int page) const;
    // Marked, with the list loaded and no change of the page under way.
    bool isPageMarkLoaded(int page) const;
    QPixmap getPagePixmap(int page) const;

    QPixmap blank(int page) const;
    QPixmap restrictedBlank(int page) const;
    QPixmap failedBlank(int page) const;

public slots:
    void setOverlayRect(QRectF rect);
    void setOverlayPage(int page);
    void enableOverlay();
    void disableOverlay();
    void invalidatePage(int page);
    void invalidateAll();
    void resetModel();
    void clear();
    void requestPagesSizes();
    void acceptPagesSizes();
    void cacheThumbnail(int page);
    void processError(int page);

signals:
    // A request has ended: room for another.
    void canRequestMore();
    void imageRectsAssigned();
    void refreshPage(int page);
    void outboxProcessError(int page, QNetworkReply* reply);
    void allItemsProcessed();

private:
    using DecodeWatcher = QFutureWatcher<QImage>;

    void prepareThumbnailRequest(int page, bool force);
    void cancelThumbnailRequest(int page);
    // Enters a running request of a page; its end reaches cacheThumbnail().
    void enterRequest(int page, WebApiProtocolReply* reply, bool followProgress);
    // Forgets a page's request: no more signals of it reach the model.
    WebApiProtocolReply* takeRequest(int page);
    void abandonRequest(WebApiProtocolReply* reply);
    void abandonAllRequests();
    void abandonSizesRequest();
    // The received image arrives here, and only here.
    void takeThumbnailImage(int page, WebApiProtocolReply* reply);
    void decodeFinished(int page, DecodeWatcher* watcher);
    void storeThumbnailImage(int page, const QImage& image);
    void dropDecoding(int page);
    // The request is over: its row is drawn anew and another may start.
    void finishRequest(int page);
    void recordFailure(int page, int error);

    bool isPageTaken(int page) const;
    bool hasPageWithoutSize() const;
    int requestsRunning() const;
    ThumbnailStateData* stateOf(int page);
    int stateCode(int page) const;
    bool isValidPage(int page) const { return page >= 1 && page <= pagesCount; }

    // A size that can be drawn: positive, and not beyond the largest page.
    static bool isUsableSize(const QSizeF& size);
    static qint64 pixmapBytes(const QPixmap& picture);
    void keepWithinCacheLimit(int keptPage);
    QSize placeholderPixelSize(int page) const;
    // Placeholders are drawn once per kind and size, and shared.
    static QString loadingKind();
    QString blankKind(int page) const;
    QString placeholderKey(int page, const QString& kind) const;
    QPixmap placeholder(int page, const QPixmap& icon, const QString& kind) const;
    QPixmap decorated(int page) const;
    QPixmap outlined(int page, const QPixmap& source, bool withImage, const QPixmap& mark) const;
    // A row's picture: the source at its size in the strip, the mark at the
    // top right, the outline (fractions of the page) when valid.
    QPixmap drawRow(const QPixmap& source, bool withImage, const QPixmap& mark, const QRectF& outline = QRectF()) const;
    QPixmap cachedPicture(const QString& key) const;
    void keepPicture(const QString& key, const QPixmap& picture) const;
    void forgetPictures(int page);

    QSignalMapper* mapper;
    QUrl documentUrl;
    int pagesCount;
    QSizeF placeholderSize;
    QPixmap restrictedSmallIcon;
    QPixmap failedSmallIcon;
    QPixmap bookmarkIcon;
    bool overlayEnabled = false;
    int overlayPage = -1;
    QRectF overlayRect;
    // The outlined row as last drawn: the strip measures a row and then
    // paints it, and the outline moves with every scroll of the page view.
    struct Outlined
    {
        int page = -1;
        QRectF rect;
        bool withImage = false;
        qint64 source = 0;
        qint64 mark = 0;
        QPixmap picture;
    };
    mutable Outlined lastOutlined;
    QMap<int, QSizeF> pageSizes;
    // In page order: the farthest from the current page is at one end.
    QMap<int, QPixmap> cache;
    qint64 cacheBytes = 0;
    qint64 cacheLimit = defaultCacheLimit;
    QHash<int, ThumbnailStateData*> states;
    QHash<int, QPointer<WebApiProtocolReply>> inFlight;
    QPointer<DocumentBookmarks> bookmarks;

    // Images being decoded off the GUI thread; they count as requests.
    QHash<int, DecodeWatcher*> decoding;
    QPointer<WebApiProtocolReply> sizesReply;
    // Rows are drawn often (every paint, every layout of the strip): the
    // pictures are kept, those of placeholders shared by all pages alike.
    mutable QCache<QString, QPixmap> pictures;
};

#endif
