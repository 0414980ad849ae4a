#ifndef LIRUNDA_SERVICE_LIRUPAGEREPLYPARENT_H
#define LIRUNDA_SERVICE_LIRUPAGEREPLYPARENT_H

#include "network/MetaCopyingReply.h"

#include "service/BmpEncoder.h"
#include "service/ImagePrefs.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QUrl>

class PageRasterizer;

// The image side of a page reply: renders the page's one-page PDF on the
// thread pool and delivers it as the answer of an HTTP request: a BMP body,
// "img/bmp", status 200. Where the PDF comes from is the subclass's part.
//
// Two ways to take the page, neither of which makes the GUI thread wait:
// - pageImage(): the image the pool rendered, shared, nothing copied or
//   decoded. This is the way for consumers in this program.
// - reading the body (readAll()): the BMP file, written straight from that
//   image into the caller's buffer, one pass. Once delivered the body is
//   random access (size(), seek()), so readAll() reads it in one piece.
class LiruPageReplyParent : public MetaCopyingReply
{
    Q_OBJECT

public:
    explicit LiruPageReplyParent(QObject* parent);
    ~LiruPageReplyParent() override;

    // The image preferences a page URL's query carries.
    static ImagePrefs extractImagePrefs(const QUrl& url);
    // The page URL without its image preferences: the PDF's own address.
    static QUrl PurifyUrl(const QUrl& url);

    // Takes over operation, request, URL, headers and the HTTP attributes of
    // another reply, and announces them.
    void fetchReplyMeta(const QNetworkReply* reply);

    // How far the delivered image lies below the resolution the viewer wanted.
    double dpiCriticalDrop() const;

    // The delivered page, the very pixels the BMP body is written from:
    // Format_RGB32 in colour, Format_Mono with the colour table {black,
    // white} in black and white, at the resolution the rasterizer reached
    // (see reductionFactor). Nothing is copied or decoded: the image shares
    // its pixels with the reply (implicitly; it stays valid after the reply
    // is gone, and changing it detaches a copy). Null before delivery and
    // after a failure.
    QImage pageImage() const;

    bool isSequential() const override;
    qint64 size() const override;
    qint64 bytesAvailable() const override;

    // The resolution the viewer wanted divided by the one it asked for; the
    // viewer writes it, the reply never changes it.
    double dpiRatio = 1.0;
    // By how much the rasterizer had to lower the resolution of the
    // delivered image (1, 2, 4, ...).
    double reductionFactor = 1.0;

signals:
    void lowResBitmapReady(QByteArray image);

protected slots:
    // Starts rendering rawPage at the wanted resolution (a box to fit is
    // turned into one first).
    void prepareRasterizer();
    void processLowRasterPageImage(QByteArray image);
    void processPageImage(QImage image);

protected:
    qint64 readData(char* data, qint64 maxSize) override;

    // Opens the reply for reading, anew: unbuffered, since the body is in
    // memory already, and with its access mode asked again.
    void openForReading();

    // The URL without the query items of the given names; every other item
    // keeps its form.
    static QUrl withoutQueryItems(const QUrl& url, const QStringList& names);

    QByteArray lowResImage;
    ImagePrefs imagePrefs;
    QByteArray rawPage;
    // The BMP body once delivered; null until then.
    BmpEncoder imageBody;
    PageRasterizer* rasterizer = nullptr;
    PageRasterizer* lowResRasterizer = nullptr;
    double rasterDpi = 0;

private:
    void deliverImage(const QImage& image, double factor);
    void releaseRasterizer(PageRasterizer*& which);
};

#endif
