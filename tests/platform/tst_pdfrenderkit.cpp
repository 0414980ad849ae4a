// The render side of the PDF kit: page geometry in points, bitmaps in the
// row layouts its callers read, and refusals instead of wrong bitmaps.
#include "PdfFixtures.h"
#include "TestMain.h"

#include "platform/PdfRenderKit.h"

#include <QCryptographicHash>
#include <QtConcurrent>

#include <cmath>
#include <memory>

using testsupport::PdfPageDescription;

// QTest keeps column values in QVariants, so addColumn and QFETCH need this type registered before
// the first use below.
Q_DECLARE_METATYPE(PdfPageDescription)

namespace {

// A kit document that closes itself.
struct OpenDocument
{
    // Loads at once and keeps the outcome in result instead of asserting, so that a test can
    // expect success and renderDigest can turn a failure into an empty digest.
    explicit OpenDocument(const QByteArray& pdf)
        : bytes(pdf)
    {
        // Reads from the member, not the argument: callers may pass a temporary such as
        // onePagePdf(description), and the member keeps those bytes alive for as long as the
        // handle is open.
        result = pdfLoadMem(&document, bytes.constData(), std::size_t(bytes.size()));
    }
    // The destructor body runs before the members go, so the document is closed while its bytes
    // still exist. After a failed load the handle is null, which pdfFree accepts.
    ~OpenDocument() { pdfFree(document); }

    QByteArray bytes;
    PdfKitDocument* document = nullptr;
    // No result of the kit yet; the constructor overwrites it.
    int result = -1;
};

// A kit bitmap that frees itself.
struct Bitmap
{
    // After a refused render bits is still null, and pdfFreeMemory takes that too.
    ~Bitmap() { pdfFreeMemory(bits); }
    // Meant for one render per object: the destructor frees the pointer that bits holds last, so a
    // second successful render would lose the first block.
    int render(PdfKitDocument* document, int page, double dpi, int mode)
    {
        return pdfConvertPageToBitmap(document, page, dpi, mode, &info, &bits);
    }

    PdfBitmapInfo info = {0, 0, 0};
    // Starts as null so that the refusal tests can tell that a failed render handed nothing out.
    unsigned char* bits = nullptr;
};

// Rotation is in degrees and goes into the page as given, including values such as -90 or 450 that
// the kit has to normalise when read back.
PdfPageDescription page(QSizeF size, int rotation = 0, QPointF origin = QPointF())
{
    PdfPageDescription description;
    description.size = size;
    description.rotation = rotation;
    description.origin = origin;
    return description;
}

// The same page with picture content, used where colour pixels are compared.
PdfPageDescription picture(QSizeF size, int rotation = 0)
{
    PdfPageDescription description = page(size, rotation);
    description.content = testsupport::PdfContent::Image;
    return description;
}

// SHA-1 over the packed RGB bytes of page 1. A failed load or render gives an empty array, so two
// failures compare equal; callers have to look for empty digests themselves.
QByteArray renderDigest(const QByteArray& pdf, double dpi)
{
    OpenDocument open(pdf);
    Bitmap bitmap;
    if (open.result != pdfKitOk || bitmap.render(open.document, 1, dpi, pdfColorRgb) != pdfKitOk)
        return QByteArray();
    // The length holds because rows are packed at three bytes a pixel with no padding. fromRawData
    // does not copy, which is fine here because the hash is finished before bitmap frees the
    // memory.
    return QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bitmap.bits), bitmap.info.width * 3 * bitmap.info.height),
        QCryptographicHash::Sha1);
}

} // namespace

// Each test builds a small PDF in memory, opens it through OpenDocument and checks the kit's
// answers against the table, against poppler's image of the same page or against an earlier
// render. Page numbers given to the kit start at 1. The data functions hold the expected values,
// so a new case is normally one more row.
class TestPdfRenderKit : public QObject
{
    Q_OBJECT

private slots:
    void measuresPagesInPoints_data()
    {
        QTest::addColumn<PdfPageDescription>("description");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QRectF>("bounds"); // x0, y0 as the corner; x1 - x0, y1 - y0 as the size

        QTest::newRow("A4 portrait") << page({595, 842}) << QSizeF(595, 842) << 0 << QRectF(0, 0, 595, 842);
        QTest::newRow("fractional sizes are kept")
            << page({612.5, 792.25}) << QSizeF(612.5, 792.25) << 0 << QRectF(0, 0, 612.5, 792.25);
        // Width and height describe the page box, so a quarter turn is reported by the rotation
        // alone and must not swap them.
        QTest::newRow("rotation 90 leaves the size unrotated")
            << page({595, 842}, 90) << QSizeF(595, 842) << 90 << QRectF(0, 0, 595, 842);
        QTest::newRow("rotation 180") << page({595, 842}, 180) << QSizeF(595, 842) << 180 << QRectF(0, 0, 595, 842);
        QTest::newRow("rotation 270") << page({842, 595}, 270) << QSizeF(842, 595) << 270 << QRectF(0, 0, 842, 595);
        // Rotations are brought into 0 to 270: -90 + 360 = 270.
        QTest::newRow("rotation -90 reads as 270")
            << page({595, 842}, -90) << QSizeF(595, 842) << 270 << QRectF(0, 0, 595, 842);
        // One full turn comes off: 450 - 360 = 90.
        QTest::newRow("rotation 450 reads as 90")
            << page({595, 842}, 450) << QSizeF(595, 842) << 90 << QRectF(0, 0, 595, 842);
        // The corners are (10, -20) and (10 + 300, -20 + 400) = (310, 380). A kit that assumed a
        // box starting at zero would pass the other rows and fail this one.
        QTest::newRow("box away from the origin has its own corners")
            << page({300, 400}, 90, {10, -20}) << QSizeF(300, 400) << 90 << QRectF(10, -20, 300, 400);
    }

    void measuresPagesInPoints()
    {
        QFETCH(PdfPageDescription, description);
        QFETCH(QSizeF, size);
        QFETCH(int, rotation);
        QFETCH(QRectF, bounds);

        OpenDocument open(testsupport::onePagePdf(description));
        QCOMPARE(open.result, int(pdfKitOk));
        QCOMPARE(pdfGetPageWidth(open.document, 1), size.width());
        QCOMPARE(pdfGetPageHeight(open.document, 1), size.height());
        QCOMPARE(pdfGetPageRotation(open.document, 1), rotation);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        QCOMPARE(pdfGetPageBounds(open.document, 1, &x0, &y0, &x1, &y1), int(pdfKitOk));
        // Built from two corners, the rectangle's size is x1 - x0 by y1 - y0, so swapped or
        // relative corner values show up here.
        QCOMPARE(QRectF(QPointF(x0, y0), QPointF(x1, y1)), bounds);
    }

    void bitmapRowsFollowTheModeLayout_data()
    {
        QTest::addColumn<PdfPageDescription>("description");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("pixels");

        // At 72 dpi one point is one pixel. A row takes 101 * 3 = 303 bytes, not a multiple of
        // four, so any row padding would shift the second row.
        QTest::newRow("colour, 3 bytes a pixel") << page({101, 67}) << 72.0 << int(pdfColorRgb) << QSize(101, 67);
        // 101 * 150 / 72 = 210.4 gives 210 and 67 * 150 / 72 = 139.6 gives 140, so sizes go to the
        // nearest pixel; cutting off or rounding up would miss one of the two.
        QTest::newRow("colour picture at 150 dpi") << picture({101, 67}) << 150.0 << int(pdfColorRgb) << QSize(210, 140);
        QTest::newRow("colour picture, rotated page comes out turned")
            << picture({101, 67}, 90) << 72.0 << int(pdfColorRgb) << QSize(67, 101);
        // (100 + 7) / 8 = 13 bytes, which leaves four spare bits at the end of each row.
        QTest::newRow("mono, 100 pixels in 13 bytes") << page({100, 40}) << 72.0 << int(pdfColorMono) << QSize(100, 40);
        // 96 pixels fill exactly 12 bytes, so there are no spare bits to check.
        QTest::newRow("mono, whole bytes") << page({96, 40}) << 72.0 << int(pdfColorMono) << QSize(96, 40);
        // The turned page is 40 pixels wide, so a row is 5 bytes; row length has to follow the
        // width after rotation.
        QTest::newRow("mono, rotated 270") << page({100, 40}, 270) << 72.0 << int(pdfColorMono) << QSize(40, 100);
    }

    void bitmapRowsFollowTheModeLayout()
    {
        QFETCH(PdfPageDescription, description);
        QFETCH(double, dpi);
        QFETCH(int, mode);
        QFETCH(QSize, pixels);

        const QByteArray pdf = testsupport::onePagePdf(description);
        OpenDocument open(pdf);
        Bitmap bitmap;
        QCOMPARE(bitmap.render(open.document, 1, dpi, mode), int(pdfKitOk));
        QCOMPARE(QSize(bitmap.info.width, bitmap.info.height), pixels);
        QCOMPARE(bitmap.info.mode, mode);

        // Every pixel where poppler puts it, rows packed one after another.
        const QImage reference = testsupport::referencePageImage(pdf, dpi, mode == pdfColorRgb);
        // Checked before the loops, which would otherwise ask the reference for pixels it does not
        // have.
        QCOMPARE(reference.size(), pixels);
        // Mono rows are rounded up to whole bytes, colour rows take three bytes a pixel. The kit
        // reports no row length, so callers have to derive it in this way.
        const int rowBytes = mode == pdfColorMono ? (pixels.width() + 7) / 8 : pixels.width() * 3;
        int dark = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            const unsigned char* row = bitmap.bits + y * rowBytes;
            for (int x = 0; x < pixels.width(); ++x) {
                const QRgb expected = reference.pixel(x, y);
                if (mode == pdfColorMono) {
                    // The highest bit is the leftmost pixel and a set bit is white. Pixel 10 is in
                    // byte 1 under the mask 0x80 >> 2 = 0x20.
                    const bool white = row[x / 8] & (0x80 >> (x % 8));
                    if (white != (qGray(expected) >= 128))
                        QFAIL(qPrintable(QStringLiteral("mono pixel %1,%2").arg(x).arg(y)));
                    dark += white ? 0 : 1;
                } else if (row[3 * x] != qRed(expected) || row[3 * x + 1] != qGreen(expected)
                           || row[3 * x + 2] != qBlue(expected)) {
                    QFAIL(qPrintable(QStringLiteral("colour pixel %1,%2").arg(x).arg(y)));
                }
            }
            // With 100 pixels the mask is 0xFF >> 4 = 0x0F, the four unused bits. A width
            // divisible by eight has to be left out, since its mask would be 0xFF and cover real
            // pixels.
            if (mode == pdfColorMono && pixels.width() % 8) // bits past the row's end stay clear
                QCOMPARE(row[rowBytes - 1] & (0xFF >> (pixels.width() % 8)), 0);
        }
        // A blank page would match a blank reference pixel for pixel, so the mono page must have
        // both colours for the comparison to mean anything.
        if (mode == pdfColorMono)
            QVERIFY2(dark > 0 && dark < pixels.width() * pixels.height(), "the page shows ink on paper");

        // The same render as an image in the renderer's own layout, the
        // same pixels.
        QImage image;
        QCOMPARE(pdfRenderPageImage(open.document, 1, dpi, mode, &image), int(pdfKitOk));
        if (mode == pdfColorRgb) {
            QCOMPARE(image.format(), QImage::Format_RGB32);
            QCOMPARE(image, reference);
            // The colour image was compared as a whole; the raw row comparison below fits the mono
            // layout alone, where both forms pack their bits alike.
            return;
        }
        QCOMPARE(image.format(), QImage::Format_Mono);
        // Index 0 is black and 1 is white, the same meaning the bits have in the bitmap; with the
        // table reversed, equal bytes would show an inverted page.
        QCOMPARE(image.colorTable(), QVector<QRgb>({qRgb(0, 0, 0), qRgb(255, 255, 255)}));
        // Compared row by row because QImage pads its rows to four bytes: 13 bytes of pixels take
        // 16 there and 13 in the bitmap.
        for (int y = 0; y < pixels.height(); ++y)
            QCOMPARE(QByteArray::fromRawData(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes),
                     QByteArray::fromRawData(reinterpret_cast<const char*>(bitmap.bits + y * rowBytes), rowBytes));
    }

    void refusesWhatItCannotDo()
    {
        const QByteArray pdf = testsupport::onePagePdf(page({595, 842}));
        OpenDocument open(pdf);
        QCOMPARE(open.result, int(pdfKitOk));

        // Data that is no PDF opens nothing and leaves no handle.
        for (const QByteArray& junk : {QByteArray("not a pdf at all"), QByteArray(), pdf.left(9)}) {
            // A made-up non-null handle that is never followed. The check below passes only if the
            // kit itself writes null on failure.
            PdfKitDocument* document = reinterpret_cast<PdfKitDocument*>(quintptr(1));
            QVERIFY(pdfLoadMem(&document, junk.constData(), std::size_t(junk.size())) != pdfKitOk);
            QVERIFY(!document);
        }

        // A page that is not there.
        for (int missing : {0, 2, -1}) {
            QCOMPARE(pdfGetPageWidth(open.document, missing), 0.0);
            QCOMPARE(pdfGetPageHeight(open.document, missing), 0.0);
            // Seven is a marker: a refused call must leave the caller's variable as it was.
            double x0 = 7;
            double y0 = 7, x1 = 7, y1 = 7;
            QVERIFY(pdfGetPageBounds(open.document, missing, &x0, &y0, &x1, &y1) != pdfKitOk);
            QCOMPARE(x0, 7.0);
            Bitmap bitmap;
            QVERIFY(bitmap.render(open.document, missing, 72, pdfColorRgb) != pdfKitOk);
            QVERIFY(!bitmap.bits);
        }

        // Resolutions and modes that make no bitmap.
        for (double dpi : {0.0, -72.0, double(NAN), double(INFINITY)}) {
            Bitmap bitmap;
            // The exact code matters here, unlike for missing pages. NaN is in the list because it
            // fails every comparison, so a plain test for dpi <= 0 would let it through.
            QCOMPARE(bitmap.render(open.document, 1, dpi, pdfColorRgb), int(pdfKitBadArgument));
            QVERIFY(!bitmap.bits);
        }
        for (int mode : {0, 2, 4}) {
            Bitmap bitmap;
            QCOMPARE(bitmap.render(open.document, 1, 72, mode), int(pdfKitBadArgument));
        }

        // Null handles and bitmaps are harmless.
        pdfFree(nullptr);
        pdfFreeMemory(nullptr);
        // Zero is also the answer for an unrotated page, so the rotation alone does not tell a
        // caller that the handle was bad.
        QCOMPARE(pdfGetPageRotation(nullptr, 1), 0);
    }

    void aRenderThatMissesItsSizeFails_data()
    {
        QTest::addColumn<PdfPageDescription>("description");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("mode");

        // The renderer cannot allocate its own bitmap here, gives back a
        // tiny one and reports nothing.
        QTest::newRow("renderer's bitmap out of reach") << page({595, 842}) << 2500.0 << int(pdfColorRgb);
        // The page comes to about 24792 by 35083 pixels, which at three bytes each is some 2.6
        // thousand million bytes, beyond a signed 32-bit int. At 2500 dpi three bytes a pixel
        // still fit (about 1.81 thousand million), but four do not (about 2.42).
        QTest::newRow("our bitmap out of reach") << page({595, 842}) << 3000.0 << int(pdfColorRgb);
        QTest::newRow("page of zero height") << page({100, 0}) << 72.0 << int(pdfColorRgb);
        QTest::newRow("page of zero width, mono") << page({0, 100}) << 72.0 << int(pdfColorMono);
    }

    void aRenderThatMissesItsSizeFails()
    {
        QFETCH(PdfPageDescription, description);
        QFETCH(double, dpi);
        QFETCH(int, mode);

        OpenDocument open(testsupport::onePagePdf(description));
        // The document itself must open, even with a page of no area, so that the failures below
        // belong to the render.
        QCOMPARE(open.result, int(pdfKitOk));
        Bitmap bitmap;
        QVERIFY(bitmap.render(open.document, 1, dpi, mode) != pdfKitOk);
        QVERIFY(!bitmap.bits);
        // Starts as a real image, so that finding it null afterwards shows the kit cleared it
        // instead of leaving an old picture in place.
        QImage image(1, 1, QImage::Format_RGB32);
        QVERIFY(pdfRenderPageImage(open.document, 1, dpi, mode, &image) != pdfKitOk);
        QVERIFY(image.isNull());
    }

    // Takes digests one after another, then repeats the same renders in parallel and expects the
    // same digests. Each task opens its own document, so no handle is shared between threads.
    void rendersOnSeveralThreadsAtOnce()
    {
        QVector<QByteArray> pdfs;
        // i % 2 picks label and rotation, i % 4 the content: pages 0 and 1 are text, 2 and 3
        // pictures, and 4 to 7 repeat them. Equal and different pages thus render side by side.
        for (int i = 0; i < 8; ++i) {
            PdfPageDescription description = page({420, 595}, (i % 2) * 90);
            description.label = QStringLiteral("Page %1").arg(i % 2);
            description.content = i % 4 < 2 ? testsupport::PdfContent::Text : testsupport::PdfContent::Image;
            pdfs.append(testsupport::onePagePdf(description));
        }
        QVector<QByteArray> oneByOne;
        for (const QByteArray& pdf : qAsConst(pdfs))
            oneByOne.append(renderDigest(pdf, 100));

        // A pool of its own, because the global one is sized by the processor count and might run
        // fewer than eight renders together.
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        for (int round = 0; round < 3; ++round) {
            QVector<QFuture<QByteArray>> running;
            for (const QByteArray& pdf : qAsConst(pdfs))
                running.append(QtConcurrent::run(&pool, [pdf] { return renderDigest(pdf, 100); }));
            // Collected in the order of submission, so index i belongs to pdfs[i] whichever task
            // finishes first.
            QVector<QByteArray> together;
            for (QFuture<QByteArray>& future : running)
                together.append(future.result());
            QCOMPARE(together, oneByOne);
        }
        // Without this, renders that failed both times would count as equal.
        QVERIFY(!oneByOne.contains(QByteArray()));
        // Pages 0 and 1 differ in label and rotation; equal digests would mean the digest cannot
        // tell pages apart.
        QVERIFY(oneByOne.at(0) != oneByOne.at(1));
    }
};

LIRUNDA_TEST_MAIN(TestPdfRenderKit)
#include "tst_pdfrenderkit.moc"
