#include "platform/PdfRenderKit.h"

#include <poppler-qt5.h>

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QtEndian>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

struct PdfKitDocument
{
    std::unique_ptr<Poppler::Document> document;
};

namespace {

std::unique_ptr<Poppler::Page> pageOf(PdfKitDocument* document, int page)
{
    if (!document || page < 1 || page > document->document->numPages())
        return nullptr;
    return std::unique_ptr<Poppler::Page>(document->document->page(page - 1));
}

int rotationOf(const Poppler::Page& page)
{
    switch (page.orientation()) {
    case Poppler::Page::Landscape:
        return 90;
    case Poppler::Page::UpsideDown:
        return 180;
    case Poppler::Page::Seascape:
        return 270;
    case Poppler::Page::Portrait:
        break;
    }
    return 0;
}

// poppler reports the size with the rotation applied; the kit reports the box itself.
QSizeF unrotatedSize(const Poppler::Page& page)
{
    const QSizeF size = page.pageSizeF();
    return rotationOf(page) % 180 == 0 ? size : size.transposed();
}

// The smallest whole PDF: one empty page, its cross-reference table exact.
QByteArray emptyPagePdf()
{
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int table = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

// poppler sets up its global parameters (its font and character tables)
// when the first document opens and tears them down when the last one
// closes: about 0.8 ms each time here, paid by every page and thumbnail
// rendered one at a time. One small document kept open for the program's
// life keeps them set up.
void keepPopplerGlobals()
{
    static const Poppler::Document* const keeper = [] {
        static const QByteArray bytes = emptyPagePdf();
        return Poppler::Document::loadFromData(bytes);
    }();
    Q_UNUSED(keeper);
}

// Bitmaps handed out, by their first byte: each lives in the image the
// renderer made, rewritten in place, so no second page-sized buffer is needed.
QMutex bitmapsMutex;
QHash<const void*, QImage> bitmaps;

// Rewrites 32-bit pixels as red-green-blue triples, rows packed. Writing
// never overtakes reading: pixel i of row y goes to 3 (y w + i), read from
// at least 4 (y w + i).
void compactToRgb(QImage& image)
{
    uchar* base = image.bits();
    const qsizetype stride = image.bytesPerLine();
    uchar* out = base;
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(base + y * stride);
        const int width = image.width();
        int x = 0;
        // Four pixels make three whole words: r0 g0 b0 r1, g1 b1 r2 g2, b2 r3 g3 b3.
        for (; x + 4 <= width; x += 4, out += 12) {
            const QRgb p0 = in[x], p1 = in[x + 1], p2 = in[x + 2], p3 = in[x + 3];
            qToLittleEndian<quint32>(quint32(qRed(p0)) | quint32(qGreen(p0)) << 8 | quint32(qBlue(p0)) << 16
                                         | quint32(qRed(p1)) << 24, out);
            qToLittleEndian<quint32>(quint32(qGreen(p1)) | quint32(qBlue(p1)) << 8 | quint32(qRed(p2)) << 16
                                         | quint32(qGreen(p2)) << 24, out + 4);
            qToLittleEndian<quint32>(quint32(qBlue(p2)) | quint32(qRed(p3)) << 8 | quint32(qGreen(p3)) << 16
                                         | quint32(qBlue(p3)) << 24, out + 8);
        }
        for (; x < width; ++x) {
            const QRgb value = in[x];
            *out++ = uchar(qRed(value));
            *out++ = uchar(qGreen(value));
            *out++ = uchar(qBlue(value));
        }
    }
}

// One bit a pixel, a set bit white, colour table {black, white}, the spare
// bits at each row's end clear; rows keep Qt's 32-bit alignment.
QImage toMono(const QImage& rendered)
{
    // Qt's error diffusion keeps grey areas (pictures) readable in one bit.
    QImage mono = rendered.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::DiffuseDither);
    if (mono.isNull())
        return mono;
    const QVector<QRgb> table = mono.colorTable();
    const bool setBitIsWhite = table.size() == 2 && qGray(table.at(1)) > qGray(table.at(0));
    const int rowBytes = (mono.width() + 7) / 8;
    const auto lastByteMask = uchar(0xFF << (rowBytes * 8 - mono.width()));
    for (int y = 0; y < mono.height(); ++y) {
        uchar* row = mono.scanLine(y);
        if (!setBitIsWhite) {
            for (int i = 0; i < rowBytes; ++i)
                row[i] = uchar(~row[i]);
        }
        row[rowBytes - 1] &= lastByteMask;
    }
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return mono;
}

int render(PdfKitDocument* document, int page, double dpi, int mode, QImage* image)
{
    const std::unique_ptr<Poppler::Page> pdfPage = pageOf(document, page);
    if (!pdfPage)
        return pdfKitBadArgument;

    const QSizeF size = pdfPage->pageSizeF();
    const int width = pdfPagePixels(size.width(), dpi);
    const int height = pdfPagePixels(size.height(), dpi);
    if (width < 0 || height < 0)
        return pdfKitOutOfMemory;
    if (width == 0 || height == 0)
        return pdfKitRenderFailed;

    // One bit per pixel looks best from hard edges; colour pages are smoothed.
    document->document->setRenderHint(Poppler::Document::Antialiasing, mode != pdfColorMono);
    document->document->setRenderHint(Poppler::Document::TextAntialiasing, mode != pdfColorMono);

    QImage bitmap = pdfPage->renderToImage(dpi, dpi);
    // The renderer falls back to a tiny bitmap when it cannot get its memory
    // and says nothing: only the size tells.
    if (bitmap.isNull() || std::abs(bitmap.width() - width) > 1 || std::abs(bitmap.height() - height) > 1)
        return pdfKitRenderFailed;
    // Opaque paper: the renderer's 32-bit pixels are taken as they are.
    if (bitmap.format() == QImage::Format_ARGB32 || bitmap.format() == QImage::Format_ARGB32_Premultiplied)
        bitmap.reinterpretAsFormat(QImage::Format_RGB32);
    else if (bitmap.format() != QImage::Format_RGB32)
        bitmap = std::move(bitmap).convertToFormat(QImage::Format_RGB32);
    if (mode == pdfColorMono)
        bitmap = toMono(bitmap);
    if (bitmap.isNull())
        return pdfKitOutOfMemory;
    *image = std::move(bitmap);
    return pdfKitOk;
}

// Packs the rows of a rendered image as the bitmap layout asks, in place.
void packRows(QImage& image, int mode)
{
    if (mode != pdfColorMono) {
        compactToRgb(image);
        return;
    }
    const int rowBytes = (image.width() + 7) / 8;
    uchar* base = image.bits();
    for (int y = 1; y < image.height(); ++y)
        std::memmove(base + qsizetype(y) * rowBytes, base + y * image.bytesPerLine(), std::size_t(rowBytes));
}

} // namespace

int pdfLoadMem(PdfKitDocument** document, const void* data, std::size_t length)
{
    if (!document)
        return pdfKitBadArgument;
    *document = nullptr;
    if (!data || length == 0 || length > std::size_t(INT_MAX))
        return pdfKitOpenFailed;
    try {
        keepPopplerGlobals();
        std::unique_ptr<Poppler::Document> opened(
            Poppler::Document::loadFromData(QByteArray::fromRawData(static_cast<const char*>(data), int(length))));
        if (!opened || opened->isLocked() || opened->numPages() < 1)
            return pdfKitOpenFailed;
        *document = new PdfKitDocument{std::move(opened)};
        return pdfKitOk;
    } catch (const std::bad_alloc&) {
        return pdfKitOutOfMemory;
    }
}

double pdfGetPageWidth(PdfKitDocument* document, int page)
{
    const std::unique_ptr<Poppler::Page> pdfPage = pageOf(document, page);
    return pdfPage ? unrotatedSize(*pdfPage).width() : 0.0;
}

double pdfGetPageHeight(PdfKitDocument* document, int page)
{
    const std::unique_ptr<Poppler::Page> pdfPage = pageOf(document, page);
    return pdfPage ? unrotatedSize(*pdfPage).height() : 0.0;
}

int pdfGetPageRotation(PdfKitDocument* document, int page)
{
    const std::unique_ptr<Poppler::Page> pdfPage = pageOf(document, page);
    return pdfPage ? rotationOf(*pdfPage) : 0;
}

int pdfGetPageBounds(PdfKitDocument* document, int page, double* x0, double* y0, double* x1, double* y1)
{
    const std::unique_ptr<Poppler::Page> pdfPage = pageOf(document, page);
    if (!pdfPage || !x0 || !y0 || !x1 || !y1)
        return pdfKitBadArgument;
    // The unrotated transformation at 72 dpi maps the box's lower left
    // corner to the origin, so its translation is that corner, negated.
    double ctm[6] = {};
    pdfPage->defaultCTM(ctm, 72.0, 72.0, -rotationOf(*pdfPage), false);
    const QSizeF size = unrotatedSize(*pdfPage);
    *x0 = -ctm[4];
    *y0 = -ctm[5];
    *x1 = *x0 + size.width();
    *y1 = *y0 + size.height();
    return pdfKitOk;
}

int pdfPagePixels(double points, double dpi)
{
    const double pixels = points * dpi / 72.0 + 0.5;
    return pixels < double(INT_MAX) ? int(pixels) : -1;
}

int pdfRenderPageImage(PdfKitDocument* document, int page, double dpi, int mode, QImage* image)
{
    if (!image)
        return pdfKitBadArgument;
    *image = QImage();
    if (!std::isfinite(dpi) || dpi <= 0 || (mode != pdfColorMono && mode != pdfColorRgb))
        return pdfKitBadArgument;
    try {
        return render(document, page, dpi, mode, image);
    } catch (const std::bad_alloc&) {
        *image = QImage();
        return pdfKitOutOfMemory;
    }
}

int pdfConvertPageToBitmap(PdfKitDocument* document, int page, double dpi, int mode, PdfBitmapInfo* info,
                           unsigned char** bits)
{
    if (!bits)
        return pdfKitBadArgument;
    *bits = nullptr;
    if (!info)
        return pdfKitBadArgument;
    QImage image;
    const int result = pdfRenderPageImage(document, page, dpi, mode, &image);
    if (result != pdfKitOk)
        return result;
    packRows(image, mode);
    info->width = image.width();
    info->height = image.height();
    info->mode = mode;
    *bits = image.bits();
    QMutexLocker lock(&bitmapsMutex);
    bitmaps.insert(*bits, image);
    return pdfKitOk;
}

void pdfFreeMemory(void* bits)
{
    if (!bits)
        return;
    QImage released;
    QMutexLocker lock(&bitmapsMutex);
    released = bitmaps.take(bits);
    lock.unlock();
}

void pdfFree(PdfKitDocument* document)
{
    delete document;
}

const PdfRenderKit& PdfRenderKit::standard()
{
    static const PdfRenderKit kit = {pdfLoadMem,       pdfGetPageWidth,        pdfGetPageHeight,
                                     pdfGetPageRotation, pdfGetPageBounds,     pdfConvertPageToBitmap,
                                     pdfRenderPageImage, pdfFreeMemory,        pdfFree};
    return kit;
}
