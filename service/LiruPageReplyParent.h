#ifndef LIRUNDA_SERVICE_LIRUPAGEREPLYPARENT_H
#define LIRUNDA_SERVICE_LIRUPAGEREPLYPARENT_H

#include "network/MetaCopyingReply.h"

#include "service/ImagePrefs.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringList>
#include <QUrl>

class PageRasterizer;

// The image side of a page reply: turns the page's one-page PDF into a BMP
// body on the thread pool and delivers it as the answer of an HTTP request
// ("img/bmp", status 200). Where the PDF comes from is the subclass's part.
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
    void processPageImage(QByteArray image);

protected:
    qint64 readData(char* data, qint64 maxSize) override;

    // The URL without the query items of the given names; every other item
    // keeps its form.
    static QUrl withoutQueryItems(const QUrl& url, const QStringList& names);

    QByteArray lowResImage;
    ImagePrefs imagePrefs;
    QByteArray rawPage;
    QBuffer imageBuffer;
    PageRasterizer* rasterizer = nullptr;
    PageRasterizer* lowResRasterizer = nullptr;
    double rasterDpi = 0;

private:
    void deliverImage(const QByteArray& image, double factor);
    void releaseRasterizer(PageRasterizer*& which);
};

#endif
