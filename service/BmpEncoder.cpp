#include "service/BmpEncoder.h"

#include <QtEndian>

#include <climits>
#include <cstring>

namespace {

const int fileHeaderBytes = 14;
const int infoHeaderBytes = 40;

void put16(uchar*& out, quint16 value)
{
    qToLittleEndian(value, out);
    out += 2;
}

void put32(uchar*& out, quint32 value)
{
    qToLittleEndian(value, out);
    out += 4;
}

} // namespace

QByteArray BmpEncoder::encode(const QImage& image)
{
    if (image.isNull())
        return QByteArray();
    if (image.format() != QImage::Format_Mono && image.format() != QImage::Format_RGB888) {
        const QImage converted =
            image.convertToFormat(image.depth() == 1 ? QImage::Format_Mono : QImage::Format_RGB888);
        return converted.isNull() ? QByteArray() : encode(converted);
    }

    const bool mono = image.format() == QImage::Format_Mono;
    const int width = image.width();
    const int height = image.height();
    const qint64 rowBytes = mono ? (qint64(width) + 7) / 8 : qint64(width) * 3;
    const qint64 paddedRowBytes = (rowBytes + 3) & ~qint64(3); // rows end on four-byte boundaries
    const int paletteBytes = mono ? 2 * 4 : 0;
    const int headerBytes = fileHeaderBytes + infoHeaderBytes + paletteBytes;
    const qint64 totalBytes = headerBytes + paddedRowBytes * height;
    if (totalBytes > INT_MAX)
        return QByteArray();

    uchar header[fileHeaderBytes + infoHeaderBytes + 2 * 4];
    uchar* out = header;
    *out++ = 'B';
    *out++ = 'M';
    put32(out, quint32(totalBytes));
    put32(out, 0);
    put32(out, quint32(headerBytes));
    put32(out, infoHeaderBytes);
    put32(out, quint32(width));
    put32(out, quint32(height)); // positive: the bottom row comes first
    put16(out, 1);
    put16(out, mono ? 1 : 24);
    put32(out, 0); // no compression
    put32(out, quint32(paddedRowBytes * height));
    put32(out, quint32(qMax(0, image.dotsPerMeterX())));
    put32(out, quint32(qMax(0, image.dotsPerMeterY())));
    put32(out, mono ? 2 : 0);
    put32(out, 0);
    if (mono) {
        // Without a colour table a 1-bit image reads back all black, so one
        // is always written: the image's own, else 0 black and 1 white.
        const QVector<QRgb> table = image.colorTable();
        for (int index = 0; index < 2; ++index) {
            const QRgb colour = index < table.size() ? table.at(index) : (index ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
            *out++ = uchar(qBlue(colour));
            *out++ = uchar(qGreen(colour));
            *out++ = uchar(qRed(colour));
            *out++ = 0;
        }
    }

    QByteArray file(int(totalBytes), Qt::Uninitialized);
    out = reinterpret_cast<uchar*>(file.data());
    std::memcpy(out, header, size_t(headerBytes));
    out += headerBytes;
    const qint64 padding = paddedRowBytes - rowBytes;
    for (int y = height - 1; y >= 0; --y) {
        const uchar* in = image.constScanLine(y);
        if (mono) {
            std::memcpy(out, in, size_t(rowBytes));
            out += rowBytes;
        } else {
            for (int x = 0; x < width; ++x, in += 3) {
                *out++ = in[2];
                *out++ = in[1];
                *out++ = in[0];
            }
        }
        for (qint64 i = 0; i < padding; ++i)
            *out++ = 0;
    }
    return file;
}
