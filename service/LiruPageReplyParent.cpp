#include "service/LiruPageReplyParent.h"

#include "core/Constants.h"
#include "core/ImageRelease.h"
#include "service/PageRasterizer.h"

#include <QUrlQuery>

#include <cmath>
#include <utility>

namespace {

// The resolution of a page with neither a resolution nor a box.
const double fallbackDpi = 9.6;
const double pointsPerInch = 72.0;

// The value of an item when it is given and reads as a number.
bool readNumber(const QUrlQuery& query, const QString& name, double* value)
{
    const QString text = query.queryItemValue(name, QUrl::FullyDecoded);
    if (text.isEmpty())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok)
        *value = std::fabs(number);
    return true;
}

} // namespace

LiruPageReplyParent::LiruPageReplyParent(QObject* parent)
    : MetaCopyingReply(parent)
{
    setError(QNetworkReply::NoError, QStringLiteral("No Error"));
}

LiruPageReplyParent::~LiruPageReplyParent()
{
    // They are our children and go with us; a task still running finds its
    // rasterizer gone and delivers nothing.
    for (PageRasterizer* which : { rasterizer, lowResRasterizer }) {
        if (which)
            which->disconnect(this);
    }
    // The consumer who took the page may still have it; if not, the pages
    // are freed off the GUI thread.
    QImage image = imageBody.image();
    imageBody = BmpEncoder();
    ImageRelease::offGuiThread(std::move(image));
}

ImagePrefs LiruPageReplyParent::extractImagePrefs(const QUrl& url)
{
    ImagePrefs prefs;
    const QUrlQuery query(url);

    const QString mono = query.queryItemValue(queryItems::colorMode, QUrl::FullyDecoded);
    bool monoIsNumber = false;
    const int monoValue = mono.toInt(&monoIsNumber, 10);
    if (!mono.isEmpty() && monoIsNumber)
        prefs.mono = monoValue != 0;

    // A resolution, when given, is all that counts.
    if (readNumber(query, queryItems::dpi, &prefs.dpi))
        return prefs;
    if (!readNumber(query, queryItems::width, &prefs.width))
        return prefs;
    prefs.height = prefs.width; // a square box unless a height says otherwise
    readNumber(query, queryItems::height, &prefs.height);
    return prefs;
}

QUrl LiruPageReplyParent::withoutQueryItems(const QUrl& url, const QStringList& names)
{
    if (!url.hasQuery())
        return url;
    // Item by item on the encoded text, so the others keep their escaping
    // ("%2B" stays "%2B").
    const QStringList items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    QStringList kept;
    for (const QString& item : items) {
        const QString name = QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toLatin1());
        if (!names.contains(name))
            kept.append(item);
    }
    QUrl result(url);
    if (kept.size() != items.size())
        result.setQuery(kept.isEmpty() ? QString() : kept.join(QLatin1Char('&')), QUrl::TolerantMode);
    return result;
}

QUrl LiruPageReplyParent::PurifyUrl(const QUrl& url)
{
    QUrl result = withoutQueryItems(
        url, { queryItems::colorMode, queryItems::dpi, queryItems::width, queryItems::height });
    QByteArray encoded = result.toEncoded();
    if (encoded.endsWith('?') || encoded.endsWith('&')) {
        encoded.chop(1);
        result = QUrl::fromEncoded(encoded);
    }
    return result;
}

void LiruPageReplyParent::fetchReplyMeta(const QNetworkReply* reply)
{
    copyReplyMeta(reply);
}

double LiruPageReplyParent::dpiCriticalDrop() const
{
    return dpiRatio * reductionFactor;
}

QImage LiruPageReplyParent::pageImage() const
{
    return imageBody.image();
}

bool LiruPageReplyParent::isSequential() const
{
    return imageBody.isNull();
}

qint64 LiruPageReplyParent::size() const
{
    return imageBody.isNull() ? QNetworkReply::size() : imageBody.size();
}

qint64 LiruPageReplyParent::bytesAvailable() const
{
    // Random access once delivered: the base counts size() less pos().
    return QNetworkReply::bytesAvailable();
}

qint64 LiruPageReplyParent::readData(char* data, qint64 maxSize)
{
    // Unbuffered and random access: pos() is where this read starts.
    return imageBody.isNull() ? -1 : imageBody.read(pos(), data, maxSize);
}

void LiruPageReplyParent::openForReading()
{
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void LiruPageReplyParent::prepareRasterizer()
{
    if (imagePrefs.dpi < 0) {
        double dpi = fallbackDpi;
        if (imagePrefs.width >= 0 && imagePrefs.height >= 0) {
            const QSizeF inches = PageRasterizer::calculatePageSize(rawPage) / pointsPerInch;
            // The box is meant for the page upright: a landscape page turns it.
            if (inches.width() > inches.height())
                std::swap(imagePrefs.width, imagePrefs.height);
            dpi = qMin(imagePrefs.width / inches.width(), imagePrefs.height / inches.height());
        }
        imagePrefs.dpi = dpi;
    }
    rasterDpi = imagePrefs.dpi;

    // A box fitted to a page of no size (or a resolution given as such)
    // has no resolution to render at, nor to halve down from.
    if (!std::isfinite(rasterDpi)) {
        deliverImage(QImage(), 1.0);
        return;
    }
    rasterizer = new PageRasterizer(rawPage, rasterDpi, imagePrefs.mono, this);
    connect(rasterizer, &PageRasterizer::pageReady, this, &LiruPageReplyParent::processPageImage);
}

void LiruPageReplyParent::processLowRasterPageImage(QByteArray image)
{
    lowResImage = image;
    emit lowResBitmapReady(image);
}

void LiruPageReplyParent::processPageImage(QImage image)
{
    reductionFactor = 1.0;
    const double factor = rasterizer ? rasterizer->reductionFactor() : 1.0;
    releaseRasterizer(rasterizer);
    releaseRasterizer(lowResRasterizer);

    // The wanted resolution changed while this one was made: make it again.
    if (imagePrefs.dpi != rasterDpi) {
        prepareRasterizer();
        return;
    }
    deliverImage(image, factor);
}

void LiruPageReplyParent::deliverImage(const QImage& image, double factor)
{
    lowResImage.clear();
    imageBody = BmpEncoder(image);
    if (imageBody.isNull()) {
        setError(QNetworkReply::ContentNotFoundError, QStringLiteral("Error: unable to save image to buffer"));
        emit errorOccurred(QNetworkReply::ContentNotFoundError);
    } else {
        reductionFactor = factor;
        // Now random access over the body in memory.
        openForReading();
        setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("img/bmp"));
        setHeader(QNetworkRequest::ContentLengthHeader, imageBody.size());
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QByteArrayLiteral("Ok"));
        emit metaDataChanged();
        emit readyRead();
    }
    emit finished();
}

void LiruPageReplyParent::releaseRasterizer(PageRasterizer*& which)
{
    if (!which)
        return;
    which->disconnect(this);
    which->deleteLater();
    which = nullptr;
}
