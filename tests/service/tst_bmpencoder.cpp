// BMP files written from page images: Qt's own reader reads them back pixel
// for pixel, and any range of the file reads as the same bytes as the whole.
#include "TestMain.h"

#include "service/BmpEncoder.h"

#include <QBuffer>

namespace {

QImage pattern(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (x + 2 * y) % 3 ? qRgb(20 * x % 256, 255 - 30 * y % 256, (x * y) % 256) : qRgb(0, 0, 0));
    if (format == QImage::Format_Mono)
        return image.convertToFormat(format, Qt::ThresholdDither);
    return image.convertToFormat(format);
}

quint32 field32(const QByteArray& file, int at)
{
    return quint8(file.at(at)) | quint8(file.at(at + 1)) << 8 | quint8(file.at(at + 2)) << 16
        | quint32(quint8(file.at(at + 3))) << 24;
}

} // namespace

class TestBmpEncoder : public QObject
{
    Q_OBJECT

private slots:
    void readsBackUnchanged_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("bitsPerPixel");
        // Rows of every length modulo four, so each amount of row padding
        // occurs, and of every length modulo four pixels (whole words).
        for (int width : {1, 2, 3, 4, 5, 6, 7, 13}) {
            QTest::addRow("32-bit, %d wide: 24-bit file", width) << QSize(width, 3) << int(QImage::Format_RGB32) << 24;
        }
        for (int width : {1, 8, 9, 33, 100}) {
            QTest::addRow("1-bit, %d wide", width) << QSize(width, 5) << int(QImage::Format_Mono) << 1;
        }
        QTest::newRow("24-bit image is converted") << QSize(7, 4) << int(QImage::Format_RGB888) << 24;
        QTest::newRow("1-bit, least significant bit first, is converted") << QSize(11, 3) << int(QImage::Format_MonoLSB) << 1;
    }

    void readsBackUnchanged()
    {
        QFETCH(QSize, size);
        QFETCH(int, format);
        QFETCH(int, bitsPerPixel);
        const QImage image = pattern(size.width(), size.height(), QImage::Format(format));

        const QByteArray file = BmpEncoder::encode(image);
        QCOMPARE(BmpEncoder(image).size(), qint64(file.size()));
        QCOMPARE(int(quint8(file.at(28))), bitsPerPixel);
        QCOMPARE(qint64(field32(file, 2)), qint64(file.size()));
        const QImage read = QImage::fromData(file, "BMP");
        QCOMPARE(read.size(), size);
        QCOMPARE(read.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
    }

    void sameFileAsQtWrites_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("colour") << int(QImage::Format_RGB32);
        QTest::newRow("black and white") << int(QImage::Format_Mono);
    }

    void sameFileAsQtWrites()
    {
        QFETCH(int, format);
        QImage image = pattern(37, 11, QImage::Format(format));
        if (image.format() == QImage::Format_Mono) {
            // Qt's writer copies whole rows, spare bits and padding
            // included: clear them, as every rendered page has them.
            for (int y = 0; y < image.height(); ++y) {
                uchar* row = image.scanLine(y);
                row[4] &= 0xF8; // 37 pixels: five bits of the fifth byte
                std::fill(row + 5, row + image.bytesPerLine(), uchar(0));
            }
        }
        QByteArray written;
        QBuffer buffer(&written);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "BMP"));
        QCOMPARE(BmpEncoder::encode(image), written);
    }

    void anyRangeReadsAsTheWhole_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("piece");
        for (int piece : {1, 5, 13, 54, 100, 1000}) {
            QTest::addRow("colour in pieces of %d bytes", piece) << int(QImage::Format_RGB32) << piece;
            QTest::addRow("black and white in pieces of %d bytes", piece) << int(QImage::Format_Mono) << piece;
        }
    }

    void anyRangeReadsAsTheWhole()
    {
        QFETCH(int, format);
        QFETCH(int, piece);
        const BmpEncoder encoder(pattern(29, 7, QImage::Format(format)));
        const QByteArray whole = BmpEncoder::encode(encoder.image());

        QByteArray pieces;
        char buffer[1000];
        for (qint64 offset = 0;;) {
            const qint64 got = encoder.read(offset, buffer, piece);
            if (got == 0)
                break;
            pieces.append(buffer, int(got));
            offset += got;
        }
        QCOMPARE(pieces, whole);
        // Out of range: nothing.
        QCOMPARE(encoder.read(whole.size(), buffer, 10), qint64(0));
        QCOMPARE(encoder.read(-1, buffer, 10), qint64(0));
    }

    void sharesTheImagesPixels()
    {
        const QImage image = pattern(64, 64, QImage::Format_RGB32);
        const BmpEncoder encoder(image);
        QCOMPARE(encoder.image().constBits(), image.constBits());
    }

    void monoWithoutColoursIsBlackAndWhite()
    {
        QImage image(9, 2, QImage::Format_Mono);
        image.fill(0);
        image.setColorTable({});
        image.scanLine(0)[0] = 0x80; // pixel 0,0 set
        const QImage read = QImage::fromData(BmpEncoder::encode(image), "BMP");
        QCOMPARE(read.pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(read.pixel(1, 0), qRgb(0, 0, 0));
        QCOMPARE(read.pixel(0, 1), qRgb(0, 0, 0));
    }

    void nullImageGivesNothing()
    {
        QVERIFY(BmpEncoder::encode(QImage()).isEmpty());
        QVERIFY(BmpEncoder(QImage()).isNull());
    }
};

LIRUNDA_TEST_MAIN(TestBmpEncoder)
#include "tst_bmpencoder.moc"
