#include "service/BmpEncoder.h"

#include <QVarLengthArray>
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

// 32-bit pixels (0xffRRGGBB) as the file's blue-green-red triples.
void writeBgr(const QRgb* in, uchar* out, int width)
{
    int x = 0;
    // Four pixels make three whole words: b0 g0 r0 b1, g1 r1 b2 g2, r2 b3 g3 r3.
    for (; x + 4 <= width; x += 4, out += 12) {
        const quint32 p0 = in[x], p1 = in[x + 1], p2 = in[x + 2], p3 = in[x + 3];
        qToLittleEndian<quint32>((p0 & 0xFFFFFFu) | p1 << 24, out);
        qToLittleEndian<quint32>((p1 >> 8 & 0xFFFFu) | p2 << 16, out + 4);
        qToLittleEndian<quint32>((p2 >> 16 & 0xFFu) | p3 << 8, out + 8);
    }
    for (; x < width; ++x) {
        *out++ = uchar(qBlue(in[x]));
        *out++ = uchar(qGreen(in[x]));
        *out++ = uchar(qRed(in[x]));
    }
}

} // namespace

BmpEncoder::BmpEncoder(QImage image)
{
    if (image.isNull())
        return;
    if (image.depth() == 1) {
        if (image.format() != QImage::Format_Mono)
            image = std::move(image).convertToFormat(QImage::Format_Mono);
    } else if (image.format() != QImage::Format_RGB32) {
        image = std::move(image).convertToFormat(QImage::Format_RGB32);
    }
    if (image.isNull())
        return;

    const bool mono = image.format() == QImage::Format_Mono;
    const int width = image.width();
    const int height = image.height();
    m_rowBytes = mono ? (qint64(width) + 7) / 8 : qint64(width) * 3;
    m_paddedRowBytes = (m_rowBytes + 3) & ~qint64(3); // rows end on four-byte boundaries
    const int paletteBytes = mono ? 2 * 4 : 0;
    const int headerBytes = fileHeaderBytes + infoHeaderBytes + paletteBytes;
    const qint64 totalBytes = headerBytes + m_paddedRowBytes * height;
    // Whole files must still fit into one byte array for readAll().
    if (totalBytes > INT_MAX)
        return;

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
    put32(out, quint32(m_paddedRowBytes * height));
    put32(out, quint32(qMax(0, image.dotsPerMeterX())));
    put32(out, quint32(qMax(0, image.dotsPerMeterY())));
    put32(out, mono ? 2 : 0); // colours used and important
    put32(out, mono ? 2 : 0);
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
    m_header = QByteArray(reinterpret_cast<const char*>(header), headerBytes);
    m_image = std::move(image);
    m_size = totalBytes;
}

qint64 BmpEncoder::read(qint64 offset, char* data, qint64 maxSize) const
{
    if (offset < 0 || offset >= m_size || maxSize <= 0)
        return 0;
    const qint64 length = qMin(maxSize, m_size - offset);
    auto* out = reinterpret_cast<uchar*>(data);
    qint64 left = length;
    const qint64 headerBytes = m_header.size();
    if (offset < headerBytes) {
        const qint64 part = qMin(left, headerBytes - offset);
        std::memcpy(out, m_header.constData() + offset, size_t(part));
        out += part;
        offset += part;
        left -= part;
    }
    if (left > 0)
        writeRows(offset - headerBytes, out, left);
    return length;
}

void BmpEncoder::writeRows(qint64 offset, uchar* out, qint64 length) const
{
    int row = int(offset / m_paddedRowBytes);
    qint64 column = offset % m_paddedRowBytes;
    while (length > 0) {
        const qint64 part = qMin(m_paddedRowBytes - column, length);
        if (part == m_paddedRowBytes) {
            writeRow(row, out);
        } else {
            // A piece of a row (a read that starts or ends inside it).
            QVarLengthArray<uchar, 4096> whole(static_cast<int>(m_paddedRowBytes));
            writeRow(row, whole.data());
            std::memcpy(out, whole.constData() + column, size_t(part));
        }
        out += part;
        length -= part;
        ++row;
        column = 0;
    }
}

void BmpEncoder::writeRow(int fileRow, uchar* out) const
{
    const uchar* in = m_image.constScanLine(m_image.height() - 1 - fileRow);
    if (m_image.format() == QImage::Format_Mono) {
        std::memcpy(out, in, size_t(m_rowBytes));
        // The bits beyond the last pixel, as every other padding, are zero.
        out[m_rowBytes - 1] &= uchar(0xFF << (m_rowBytes * 8 - m_image.width()));
    } else {
        writeBgr(reinterpret_cast<const QRgb*>(in), out, m_image.width());
    }
    std::memset(out + m_rowBytes, 0, size_t(m_paddedRowBytes - m_rowBytes));
}

QByteArray BmpEncoder::encode(const QImage& image)
{
    const BmpEncoder encoder(image);
    if (encoder.isNull())
        return QByteArray();
    QByteArray file(int(encoder.size()), Qt::Uninitialized);
    encoder.read(0, file.data(), file.size());
    return file;
}
