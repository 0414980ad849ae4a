// Rendering pages into images off the GUI thread, halving the resolution
// when memory is short, and going away safely while a rendering runs.
#include "PdfFixtures.h"
#include "TestMain.h"
#include "service_support.h"

#include "core/MemoryManager.h"
#include "core/MemoryUser.h"
#include "platform/PdfRenderKit.h"
#include "service/PageRasterizer.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <cmath>
#include <limits>

using testsupport::PdfPageDescription;

Q_DECLARE_METATYPE(PdfPageDescription)

namespace {

servicetest::KitHooks& hooks = servicetest::kitHooks();
using servicetest::drainPool;
using servicetest::hookedKit;

PdfPageDescription page(QSizeF size = QSizeF(595, 842), int rotation = 0)
{
    PdfPageDescription description;
    description.size = size;
    description.rotation = rotation;
    return description;
}

struct Delivery
{
    bool delivered = false;
    QImage image;
    double reductionFactor = 0;
};

Delivery rasterize(const QByteArray& pdf, double dpi, bool mono)
{
    Delivery delivery;
    PageRasterizer rasterizer(pdf, dpi, mono);
    QSignalSpy ready(&rasterizer, &PageRasterizer::pageReady);
    delivery.delivered = ready.wait(20000);
    if (delivery.delivered) {
        delivery.image = ready.at(0).at(0).value<QImage>();
        delivery.reductionFactor = rasterizer.reductionFactor();
    }
    return delivery;
}

// A viewer's thumbnail cache as the memory manager sees it: notes when it
// was asked (how many renders had started by then) and may give memory back
// by raising the test's budget.
class CacheUser : public QObject, public MemoryUser
{
public:
    explicit CacheUser(qint64 budgetAfterRelease)
        : m_budgetAfterRelease(budgetAfterRelease)
    {
    }

    int memoryUserPriority() override { return 1; }
    unsigned int freeMemoryAsPossible(unsigned int bytes) override
    {
        rendersWhenAsked.append(hooks.renders.load());
        if (m_budgetAfterRelease < 0)
            return 0;
        MemoryManager::instance()->setMemoryBudget(m_budgetAfterRelease);
        return bytes;
    }

    QList<int> rendersWhenAsked;

private:
    qint64 m_budgetAfterRelease;
};

} // namespace

class TestPageRasterizer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Several renderings at once need several pool threads, also on a small machine.
        QThreadPool::globalInstance()->setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
    }

    void init()
    {
        hooks.reset();
        PageRasterizer::setRenderKit(&hookedKit());
    }

    void cleanup()
    {
        hooks.hold = false;
        hooks.gate.release(100);
        drainPool();
        hooks.gate.acquire(hooks.gate.available());
        hooks.entered.acquire(hooks.entered.available());
        PageRasterizer::setRenderKit(nullptr);
        MemoryManager::instance()->setAllocationProbe(MemoryManager::AllocationProbe());
        MemoryManager::instance()->setMemoryBudget(-1);
    }

    void deliversPageImages_data()
    {
        QTest::addColumn<PdfPageDescription>("description");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<bool>("mono");
        QTest::addColumn<QSize>("pixels");

        PdfPageDescription picture = page();
        picture.content = testsupport::PdfContent::Image;
        QTest::newRow("A4 text at 96 dpi in colour") << page() << 96.0 << false << QSize(793, 1123);
        QTest::newRow("A4 picture at 50 dpi in colour") << picture << 50.0 << false << QSize(413, 585);
        QTest::newRow("A4 at 96 dpi in black and white") << page() << 96.0 << true << QSize(793, 1123);
        QTest::newRow("rotation 90 comes out landscape") << page({595, 842}, 90) << 72.0 << false << QSize(842, 595);
        QTest::newRow("black and white, 100 pixels a row") << page({100, 40}, 180) << 72.0 << true << QSize(100, 40);
    }

    void deliversPageImages()
    {
        QFETCH(PdfPageDescription, description);
        QFETCH(double, dpi);
        QFETCH(bool, mono);
        QFETCH(QSize, pixels);

        const QByteArray pdf = testsupport::onePagePdf(description);
        const Delivery delivery = rasterize(pdf, dpi, mono);
        QVERIFY(delivery.delivered);
        QCOMPARE(delivery.reductionFactor, 1.0);
        const QImage& image = delivery.image;
        QCOMPARE(image.size(), pixels);
        QCOMPARE(image.format(), mono ? QImage::Format_Mono : QImage::Format_RGB32);

        // The very picture poppler renders, right side up; in one bit, black
        // ink on white paper.
        const QImage reference = testsupport::referencePageImage(pdf, dpi, !mono);
        if (!mono) {
            QCOMPARE(image, reference);
            return;
        }
        int ink = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                QVERIFY(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255));
                if ((pixel == qRgb(0, 0, 0)) != (qGray(reference.pixel(x, y)) < 128))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
                ink += pixel == qRgb(0, 0, 0) ? 1 : 0;
            }
        }
        QVERIFY(ink > 0 && ink < pixels.width() * pixels.height() / 2);
    }

    void halvesTheResolutionWhenMemoryIsShort_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<qint64>("memory");   // the most the allocation probe grants; -1 all
        QTest::addColumn<int>("kitFailures"); // renders the kit fails first
        QTest::addColumn<double>("factor");
        QTest::addColumn<QSize>("pixels");    // 0 x 0: no image
        QTest::addColumn<int>("renders");

        QTest::newRow("no room for 96 dpi: 48 dpi, factor 2")
            << 96.0 << qint64(5000000) << 0 << 2.0 << QSize(397, 561) << 1;
        QTest::newRow("renderer fails twice: 24 dpi, factor 4")
            << 96.0 << qint64(-1) << 2 << 4.0 << QSize(198, 281) << 3;
        QTest::newRow("1.5 dpi fails once: no image, factor 2") << 1.5 << qint64(-1) << 1 << 2.0 << QSize(0, 0) << 1;
        // 3000, 1500, ... 1.46 dpi: twelve attempts, the first beyond any probe.
        QTest::newRow("nothing fits: factor 2 per attempt") << 3000.0 << qint64(0) << 0 << 4096.0 << QSize(0, 0) << 0;
        QTest::newRow("dpi 1 or less: no attempt") << 1.0 << qint64(-1) << 0 << 1.0 << QSize(0, 0) << 0;
    }

    void halvesTheResolutionWhenMemoryIsShort()
    {
        QFETCH(double, dpi);
        QFETCH(qint64, memory);
        QFETCH(int, kitFailures);
        QFETCH(double, factor);
        QFETCH(QSize, pixels);
        QFETCH(int, renders);

        auto largestProbe = std::make_shared<std::atomic<qint64>>(0);
        if (memory >= 0) {
            MemoryManager::instance()->setAllocationProbe([memory, largestProbe](unsigned int bytes) {
                qint64 largest = *largestProbe;
                while (bytes > largest && !largestProbe->compare_exchange_weak(largest, bytes)) {
                }
                return qint64(bytes) <= memory;
            });
        }
        hooks.failuresLeft = kitFailures;

        const Delivery delivery = rasterize(testsupport::onePagePdf(page()), dpi, false);
        QVERIFY(delivery.delivered);
        QCOMPARE(delivery.reductionFactor, factor);
        QCOMPARE(delivery.image.size(), pixels);
        QCOMPARE(hooks.renders.load(), renders);
        if (dpi == 3000.0) // the first estimate (about 7 GB) is never tried; 1500 dpi (1.74 GB) is
            QVERIFY(*largestProbe > qint64(1700000000) && *largestProbe < qint64(PageRasterizer::probeLimit));
    }

    void smallBudgetAsksTheUsersThenHalves_data()
    {
        QTest::addColumn<qint64>("budgetAfterRelease"); // -1: the user gives nothing back
        QTest::addColumn<double>("factor");
        QTest::addColumn<QList<double>>("resolutions");

        // A4 at 96 dpi is estimated at 7.1 MB; the machine has 5 MB.
        QTest::newRow("nothing given back: 48 dpi") << qint64(-1) << 2.0 << QList<double>{48};
        QTest::newRow("the cache gives 45 MB back: 96 dpi") << qint64(50000000) << 1.0 << QList<double>{96};
    }

    void smallBudgetAsksTheUsersThenHalves()
    {
        QFETCH(qint64, budgetAfterRelease);
        QFETCH(double, factor);
        QFETCH(QList<double>, resolutions);

        MemoryManager::instance()->setMemoryBudget(5000000);
        CacheUser cache(budgetAfterRelease);
        MemoryManager::instance()->registerMemoryUser(&cache);

        const Delivery delivery = rasterize(testsupport::onePagePdf(page()), 96, false);
        MemoryManager::instance()->unregisterMemoryUser(&cache);
        QVERIFY(delivery.delivered);
        QCOMPARE(delivery.reductionFactor, factor);
        QCOMPARE(hooks.resolutions(), resolutions);
        QCOMPARE(delivery.image.width(), int(595 * resolutions.first() / 72 + 0.5));
        // Asked on the GUI thread before anything was rendered.
        QVERIFY(!cache.rendersWhenAsked.isEmpty());
        QCOMPARE(cache.rendersWhenAsked.first(), 0);
    }

    void renderingsUnderWayHoldTheirShare()
    {
        // Room for one A4 page at 96 dpi (7.1 MB), not for two.
        MemoryManager::instance()->setMemoryBudget(10000000);
        const QByteArray pdf = testsupport::onePagePdf(page());
        hooks.hold = true;
        PageRasterizer first(pdf, 96, false);
        QSignalSpy firstReady(&first, &PageRasterizer::pageReady);
        // (The event loop runs meanwhile: the memory manager asks its users there.)
        QTRY_VERIFY_WITH_TIMEOUT(hooks.entered.available() == 1, 20000);
        QVERIFY(MemoryReservation::reservedBytes() > 7000000);

        PageRasterizer second(pdf, 96, false);
        QSignalSpy secondReady(&second, &PageRasterizer::pageReady);
        QTRY_VERIFY_WITH_TIMEOUT(hooks.entered.available() == 2, 20000);
        hooks.hold = false;
        hooks.gate.release(2);
        QTRY_VERIFY_WITH_TIMEOUT(firstReady.count() == 1 && secondReady.count() == 1, 20000);

        QCOMPARE(first.reductionFactor(), 1.0);
        QCOMPARE(second.reductionFactor(), 2.0);
        QCOMPARE(hooks.resolutions(), (QList<double>{96, 48}));
        // Shares go back when the renderings end.
        QTRY_COMPARE(MemoryReservation::reservedBytes(), qint64(0));
    }

    void refusesWhatHasNoSize_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("dpi");

        const QByteArray a4 = testsupport::onePagePdf(page());
        QTest::newRow("page of zero height") << testsupport::onePagePdf(page({595, 0})) << 96.0;
        QTest::newRow("infinite resolution (box fitted to an empty page)")
            << a4 << std::numeric_limits<double>::infinity();
        QTest::newRow("resolution not a number") << a4 << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("not a PDF") << QByteArray("%PDF-1.4 but nothing else") << 96.0;
    }

    void refusesWhatHasNoSize()
    {
        QFETCH(QByteArray, data);
        QFETCH(double, dpi);

        const Delivery delivery = rasterize(data, dpi, false);
        QVERIFY2(delivery.delivered, "an answer, not an endless loop");
        QVERIFY(delivery.image.isNull());
        QCOMPARE(delivery.reductionFactor, 1.0);
        QCOMPARE(hooks.renders.load(), 0);
    }

    void measuresPagesWithTheirRotation_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QSizeF>("size");

        QTest::newRow("rotation 0") << testsupport::onePagePdf(page({595, 842}, 0)) << QSizeF(595, 842);
        QTest::newRow("rotation 90") << testsupport::onePagePdf(page({595, 842}, 90)) << QSizeF(842, 595);
        QTest::newRow("rotation 180") << testsupport::onePagePdf(page({595, 842}, 180)) << QSizeF(595, 842);
        QTest::newRow("rotation 270") << testsupport::onePagePdf(page({612.5, 792}, 270)) << QSizeF(792, 612.5);
        QTest::newRow("not a PDF") << QByteArray("<html></html>") << QSizeF(-1, -1);
    }

    void measuresPagesWithTheirRotation()
    {
        QFETCH(QByteArray, data);
        QFETCH(QSizeF, size);
        QCOMPARE(PageRasterizer::calculatePageSize(data), size);
    }

    void rendersSeveralPagesAtOnce()
    {
        const QByteArray pdf = testsupport::onePagePdf(page());
        hooks.hold = true;
        std::vector<std::unique_ptr<PageRasterizer>> rasterizers;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        const QList<double> resolutions = {36, 48, 60, 72};
        for (double dpi : resolutions) {
            rasterizers.push_back(std::make_unique<PageRasterizer>(pdf, dpi, false));
            spies.push_back(std::make_unique<QSignalSpy>(rasterizers.back().get(), &PageRasterizer::pageReady));
        }
        // Two renderings are inside the kit at the same time before any may go on.
        QVERIFY(hooks.entered.tryAcquire(2, 20000));
        QVERIFY(hooks.mostAtOnce >= 2);
        hooks.hold = false;
        hooks.gate.release(resolutions.size());
        for (int i = 0; i < resolutions.size(); ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(spies.at(size_t(i))->count(), 1, 20000);
            const QImage image = spies.at(size_t(i))->at(0).at(0).value<QImage>();
            QCOMPARE(image.width(), int(595 * resolutions.at(i) / 72 + 0.5));
        }
    }

    void destroyedWhileBusyEmitsNothing_data()
    {
        QTest::addColumn<bool>("duringRender");
        QTest::newRow("still queued: never renders") << false;
        QTest::newRow("inside the renderer") << true;
    }

    void destroyedWhileBusyEmitsNothing()
    {
        QFETCH(bool, duringRender);
        const QByteArray pdf = testsupport::onePagePdf(page());

        QSemaphore blocked;
        QSemaphore release;
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        if (!duringRender) {
            for (int i = 0; i < threads; ++i)
                QtConcurrent::run([&] {
                    blocked.release();
                    release.acquire();
                });
            QVERIFY(blocked.tryAcquire(threads, 20000));
        }
        hooks.hold = duringRender;

        QObject owner;
        auto* rasterizer = new PageRasterizer(pdf, 96, false, &owner);
        QSignalSpy ready(rasterizer, &PageRasterizer::pageReady);
        if (duringRender)
            QVERIFY(hooks.entered.tryAcquire(1, 20000));
        delete rasterizer;
        release.release(threads);
        hooks.gate.release();
        drainPool();

        QCOMPARE(ready.count(), 0);
        QCOMPARE(hooks.renders.load(), duringRender ? 1 : 0);
    }
};

LIRUNDA_TEST_MAIN(TestPageRasterizer)
#include "tst_pagerasterizer.moc"
