// A window's repaint held back: nothing is painted while the hold lasts, the
// repaint asked for meanwhile comes once it is released, by the caller or
// by its limit, and nothing else of the window is held.
#include "TestMain.h"

#include "viewer/FrameHold.h"

#include <QWidget>

#include <memory>

namespace {

// Counts the paint events of a window.
class PaintCounter : public QWidget
{
public:
    int painted = 0;
    int others = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++painted; }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            ++others;
        return QWidget::event(event);
    }
};

const int longLimitMs = 60000;

// A shown window whose first paints are over.
std::unique_ptr<PaintCounter> shownWindow()
{
    auto window = std::make_unique<PaintCounter>();
    window->resize(200, 100);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    QTest::qWait(50);
    window->painted = 0;
    return window;
}

// Lets the event loop run a while: posted events and short timers come.
void runEventLoop()
{
    QTest::qWait(100);
}

} // namespace

class TestFrameHold : public QObject
{
    Q_OBJECT

private slots:
    void heldRepaintComesOnRelease_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("released by the caller") << QStringLiteral("release");
        QTest::newRow("window hidden") << QStringLiteral("hide");
        QTest::newRow("hold destroyed") << QStringLiteral("destroy");
    }

    void heldRepaintComesOnRelease()
    {
        QFETCH(QString, how);
        const std::unique_ptr<PaintCounter> window = shownWindow();
        QVERIFY(window);
        auto hold = std::make_unique<FrameHold>(nullptr, longLimitMs);
        hold->hold(window.get());
        QVERIFY(hold->isHolding());
        window->update();
        runEventLoop();
        QCOMPARE(window->painted, 0);

        if (how == QLatin1String("release")) {
            hold->release();
        } else if (how == QLatin1String("hide")) {
            window->hide();
            QVERIFY(!hold->isHolding());
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        } else {
            hold.reset();
        }
        QVERIFY(!hold || !hold->isHolding());
        QTRY_VERIFY(window->painted > 0);
        // Held no longer: a later repaint comes as usual.
        window->painted = 0;
        window->update();
        QTRY_VERIFY(window->painted > 0);
    }

    // The limit counts from the first hold: holding again while held does
    // not put the repaint off further.
    void limitEndsTheHold()
    {
        const std::unique_ptr<PaintCounter> window = shownWindow();
        QVERIFY(window);
        FrameHold hold(nullptr, 200);
        hold.hold(window.get());
        window->update();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            hold.hold(window.get());
            QTest::qWait(20);
            if (window->painted > 0)
                break;
        }
        QVERIFY2(window->painted > 0, "holds in a row kept the window from painting");
        QVERIFY(!hold.isHolding());
    }

    // Every repaint waits, also one asked for at once; the window's other
    // events do not.
    void onlyRepaintsAreHeld()
    {
        const std::unique_ptr<PaintCounter> window = shownWindow();
        QVERIFY(window);
        FrameHold hold(nullptr, longLimitMs);
        hold.hold(window.get());
        QCoreApplication::postEvent(window.get(), new QEvent(QEvent::User));
        window->repaint();
        runEventLoop();
        QCOMPARE(window->others, 1);
        QCOMPARE(window->painted, 0);
        hold.release();
        QTRY_VERIFY(window->painted > 0);
    }

    void anotherWindowEndsTheFirstHold()
    {
        const std::unique_ptr<PaintCounter> first = shownWindow();
        const std::unique_ptr<PaintCounter> second = shownWindow();
        QVERIFY(first && second);
        FrameHold hold(nullptr, longLimitMs);
        hold.hold(first.get());
        first->update();
        runEventLoop();
        QCOMPARE(first->painted, 0);
        hold.hold(second.get());
        QTRY_VERIFY(first->painted > 0);
        second->update();
        runEventLoop();
        QCOMPARE(second->painted, 0);
        hold.release();
        QTRY_VERIFY(second->painted > 0);
    }

    // Work given while held runs once the repaint let through is painted,
    // in the order given, once; given while nothing is held, at once.
    void workWaitsForTheFrame_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("released by the caller") << QStringLiteral("release");
        QTest::newRow("held again before the frame") << QStringLiteral("again");
        QTest::newRow("limit passed") << QStringLiteral("limit");
        QTest::newRow("window hidden") << QStringLiteral("hide");
        QTest::newRow("finished by its owner") << QStringLiteral("finish");
        QTest::newRow("hold destroyed") << QStringLiteral("destroy");
    }

    void workWaitsForTheFrame()
    {
        QFETCH(QString, how);
        const std::unique_ptr<PaintCounter> window = shownWindow();
        QVERIFY(window);
        auto hold = std::make_unique<FrameHold>(nullptr, how == QLatin1String("limit") ? 200 : longLimitMs);
        QList<int> ran; // which work ran, and the paints by then, in turns
        const auto work = [&](int which) { return [&, which] { ran << which << window->painted; }; };

        hold->afterFrame(work(0));
        QCOMPARE(ran, QList<int>({ 0, 0 }));
        ran.clear();
        hold->hold(window.get());
        window->update();
        hold->afterFrame(work(1));
        hold->afterFrame(work(2));
        runEventLoop();
        if (how != QLatin1String("limit")) {
            QCOMPARE(window->painted, 0);
            QCOMPARE(ran, QList<int>());
        }

        if (how == QLatin1String("release")) {
            hold->release();
            // Given after the release but before the frame: it waits too.
            hold->afterFrame(work(3));
            QCOMPARE(ran, QList<int>());
        } else if (how == QLatin1String("again")) {
            // The next page change: what waited goes first.
            hold->release();
            hold->afterFrame(work(3));
            hold->hold(window.get());
            QCOMPARE(ran, QList<int>({ 1, 0, 2, 0, 3, 0 }));
            hold->release();
        } else if (how == QLatin1String("hide")) {
            window->hide();
        } else if (how == QLatin1String("finish")) {
            hold->finish();
            QCOMPARE(ran, QList<int>({ 1, 0, 2, 0 }));
        } else if (how == QLatin1String("destroy")) {
            hold.reset();
            QCOMPARE(ran, QList<int>({ 1, 0, 2, 0 }));
        }
        const int given = how == QLatin1String("release") || how == QLatin1String("again") ? 3 : 2;
        QTRY_COMPARE(ran.size() / 2, given);
        runEventLoop();
        QCOMPARE(ran.size() / 2, given);
        for (int i = 0; i < ran.size(); i += 2)
            QCOMPARE(ran.at(i), i / 2 + 1);
        if (how == QLatin1String("release") || how == QLatin1String("limit")) {
            for (int i = 1; i < ran.size(); i += 2)
                QVERIFY2(ran.at(i) > 0, "work ran before the frame");
        }
    }

    void hiddenWindowIsNotHeld()
    {
        PaintCounter window;
        FrameHold hold(nullptr, longLimitMs);
        hold.hold(&window);
        QVERIFY(!hold.isHolding());
        hold.hold(nullptr);
        QVERIFY(!hold.isHolding());
    }
};

LIRUNDA_TEST_MAIN(TestFrameHold)
#include "tst_framehold.moc"
