// BMP files that Qt's own reader reads back pixel for pixel.
#include "TestMain.h"

#include "service/BmpEncoder.h"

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

} // namespace

class TestBmpEncoder : public QObject
{
    Q_OBJECT

private slots:
    void readsBackUnchanged_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("format");
        // Rows of every length modulo four, so each amount of row padding occurs.
        for (int width : {1, 2, 3, 4, 5, 13}) {
            QTest::addRow("24-bit, %d wide", width) << QSize(width, 3) << int(QImage::Format_RGB888);
        }
        for (int width : {1, 8, 9, 33, 100}) {
            QTest::addRow("1-bit, %d wide", width) << QSize(width, 5) << int(QImage::Format_Mono);
        }
        QTest::newRow("32-bit is written as 24-bit") << QSize(7, 4) << int(QImage::Format_RGB32);
    }

    void readsBackUnchanged()
    {
        QFETCH(QSize, size);
        QFETCH(int, format);
        const QImage image = pattern(size.width(), size.height(), QImage::Format(format));

        const QByteArray file = BmpEncoder::encode(image);
        const QImage read = QImage::fromData(file, "BMP");
        QCOMPARE(read.size(), size);
        QCOMPARE(read.depth(), format == QImage::Format_Mono ? 1 : 32);
        QCOMPARE(read.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(file.size(), int(quint8(file.at(2)) | quint8(file.at(3)) << 8 | quint8(file.at(4)) << 16));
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

    void nullImageGivesNothing() { QVERIFY(BmpEncoder::encode(QImage()).isEmpty()); }
};

LIRUNDA_TEST_MAIN(TestBmpEncoder)
#include "tst_bmpencoder.moc"
