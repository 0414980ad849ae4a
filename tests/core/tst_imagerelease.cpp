// Large images let go off the GUI thread: freed on a thread of their own
// when the last reference goes there, untouched while others share them.
#include "TestMain.h"

#include "core/ImageRelease.h"

#include <QThread>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<QThread*> freedOn{nullptr};
std::atomic<int> frees{0};

void freePixels(void* pixels)
{
    freedOn = QThread::currentThread();
    std::free(pixels);
    ++frees;
}

// An image over pixels of our own, so that their freeing can be watched.
QImage watchedImage(int width, int height)
{
    const qsizetype bytes = qsizetype(width) * height * 4;
    auto* pixels = static_cast<uchar*>(std::calloc(size_t(bytes), 1));
    return QImage(pixels, width, height, width * 4, QImage::Format_RGB32, freePixels, pixels);
}

} // namespace

class TestImageRelease : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        freedOn = nullptr;
        frees = 0;
    }

    void largeImageFreedOffTheGuiThread()
    {
        QImage page = watchedImage(1240, 1754); // an A4 page at 150 dpi
        ImageRelease::offGuiThread(std::move(page));
        QVERIFY(page.isNull());
        QTRY_COMPARE(frees.load(), 1);
        QVERIFY(freedOn.load() != QThread::currentThread());
    }

    void sharedImageStaysWithItsOtherHolder()
    {
        QImage page = watchedImage(1240, 1754);
        QImage shown = page;
        ImageRelease::offGuiThread(std::move(page));
        QCOMPARE(frees.load(), 0);
        QCOMPARE(shown.pixel(10, 10), qRgb(0, 0, 0));
        // The last holder lets go in turn.
        ImageRelease::offGuiThread(std::move(shown));
        QTRY_COMPARE(frees.load(), 1);
        QVERIFY(freedOn.load() != QThread::currentThread());
    }

    void smallImageFreedAtOnce()
    {
        QImage icon = watchedImage(32, 32);
        ImageRelease::offGuiThread(std::move(icon));
        QCOMPARE(frees.load(), 1);
        QCOMPARE(freedOn.load(), QThread::currentThread());
    }
};

LIRUNDA_TEST_MAIN(TestImageRelease)
#include "tst_imagerelease.moc"
