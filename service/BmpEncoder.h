#ifndef LIRUNDA_SERVICE_BMPENCODER_H
#define LIRUNDA_SERVICE_BMPENCODER_H

#include <QByteArray>
#include <QImage>

// A page image as a Windows bitmap file, written on demand from the image's
// own pixels: any range of the file can be read at any time, so the file
// never has to exist as a second page-sized buffer. 32-bit images (the
// renderer's Format_RGB32) become 24-bit files, 1-bit images (Format_Mono)
// 1-bit files with their two colours; rows bottom up, each padded to four
// bytes, as Qt's own writer lays them out.
class BmpEncoder
{
public:
    // No image: a file of no bytes.
    BmpEncoder() = default;
    // Other formats than the two are converted to one of them first.
    explicit BmpEncoder(QImage image);

    bool isNull() const { return m_size == 0; }
    // Bytes of the whole file; 0 for a null image or one too large for the format.
    qint64 size() const { return m_size; }
    // The image the file is written from (it shares the caller's pixels).
    const QImage& image() const { return m_image; }

    // Writes the file's bytes [offset, offset + maxSize) into data, clipped
    // to the file; returns how many it wrote.
    qint64 read(qint64 offset, char* data, qint64 maxSize) const;

    // The whole file at once; empty for a null image.
    static QByteArray encode(const QImage& image);

private:
    void writeRows(qint64 offset, uchar* out, qint64 length) const;
    void writeRow(int fileRow, uchar* out) const;

    QImage m_image;
    QByteArray m_header;
    qint64 m_rowBytes = 0;       // image bytes of one row in the file
    qint64 m_paddedRowBytes = 0; // the same with the padding to four bytes
    qint64 m_size = 0;
};

#endif
