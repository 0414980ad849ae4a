// The page view: which pictures show in which state, the hand drag, the
// animated quarter turns and where they settle, the scene rectangle, and the
// progress bar that stays in the view's visible bottom-right corner.
#include "FakeService.h"
#include "TestMain.h"

#include "viewer/DocumentWidget.h"
#include "viewer/GraphicsViewPrivate.h"
#include "viewer/MouseHoverEventSniffer.h"
#include "viewer/ResizeEventSniffer.h"

#include <QGraphicsItemGroup>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QState>
#include <QStateMachine>

#include <functional>
#include <memory>

using Emit = std::function<void(DocumentWidget*)>;
// Lets a test table carry Emit values, and QList<Emit> through it, in addColumn and QFETCH. It has
// to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(Emit)

namespace {

// What the view shows: the visible groups, the progress bar and the drag mode.
QString shown(GraphicsViewPrivate* page, QGraphicsView* view)
{
    // The parts are joined in the order of these checks, so an expected string has to name them in
    // that order: "page progress hand", never "hand page progress".
    QStringList parts;
    if (page->pageGroup->isVisible())
        parts << "page";
    // The highlights are a child of the page group, and a hidden parent hides its children, so
    // "highlights" cannot appear without "page".
    if (page->highlightGroup->isVisible())
        parts << "highlights";
    if (page->restrictedGroup->isVisible())
        parts << "denied";
    if (page->errorGroup->isVisible())
        parts << "error";
    // isVisibleTo asks whether the bar would show if the view did, so the answer does not depend
    // on the window being on screen yet.
    if (page->progressBar->isVisibleTo(view))
        parts << "progress";
    if (view->dragMode() == QGraphicsView::ScrollHandDrag)
        parts << "hand";
    return parts.join(QLatin1Char(' '));
}

// Turns a signal without arguments into a step for a test table. The owner is passed in when the
// step runs, not captured here, because the tables are filled before init() makes the owner for a
// row.
Emit signalOf(void (DocumentWidget::*signal)())
{
    return [signal](DocumentWidget* owner) { (owner->*signal)(); };
}

} // namespace

// Each test plays the document widget's part: it emits the widget's signals and checks what the
// state machine in GraphicsViewPrivate makes of them. A signal moves a running machine before the
// emit returns, so states, visibility and rotation are compared right away. The scene rectangle,
// the scroll bars and the end of the machine are waited for with QTRY macros instead.
class TestGraphicsViewPrivate : public QObject
{
    Q_OBJECT

private:
    // Owns the view as its child widget. The two raw pointers below are set anew by init() and
    // must not be used after cleanup().
    std::unique_ptr<DocumentWidget> m_owner;
    QGraphicsView* m_view = nullptr;
    GraphicsViewPrivate* m_page = nullptr;

    // Looked up on every call and possibly null as long as no turn has run, so callers check the
    // result first.
    QPropertyAnimation* animation() const { return m_page->findChild<QPropertyAnimation*>(); }

    // Ends the running quarter turn at once, as if 500 ms had passed.
    void finishTurn()
    {
        // The checks in this helper and the next leave only the helper when they fail: the calling
        // test is marked as failed but runs on.
        QPropertyAnimation* turn = animation();
        QVERIFY(turn);
        // A paused turn fails here, so after holdTurnAt() a test has to resume the animation, or
        // start another turn, before it finishes one.
        QCOMPARE(turn->state(), QAbstractAnimation::Running);
        // Reaching the full duration stops the animation within this call, so the settled angle
        // can be compared without running the event loop.
        turn->setCurrentTime(turn->duration());
    }

    // Holds the running turn at a point in time.
    void holdTurnAt(int ms)
    {
        QPropertyAnimation* turn = animation();
        QVERIFY(turn);
        // Paused first, so that the animation timer cannot move the angle on between this call and
        // the comparison. The time should stay below the duration, since reaching the end would
        // stop the turn instead of holding it. At 250 of 500 ms a left turn from 0 stands at -45.
        turn->pause();
        turn->setCurrentTime(ms);
    }

    // The configuration holds all active states, parents included, so this also works for a state
    // nested in another.
    bool inState(QAbstractState* state) const { return m_page->machine->configuration().contains(state); }

    void startMachine()
    {
        // The machine starts only when the event loop runs, and reports it once the initial state
        // is entered. The spy is made before start() so that the signal cannot be missed, and the
        // wait is skipped if it has already come.
        QSignalSpy started(m_page->machine, &QStateMachine::started);
        m_page->machine->start();
        QVERIFY(started.count() || started.wait(5000));
    }

    // The service the viewer asks: it never answers, so what the view shows
    // follows the signals the test emits alone.
    FakeService m_service;
    // Nothing in this class opens the gate, so the 404 routed to every path in initTestCase()
    // stays held.
    std::shared_ptr<FakeGate> m_closed = std::make_shared<FakeGate>();

private slots:
    // Runs once before all tests. The service has to be up before init() asks it for a document
    // address.
    void initTestCase()
    {
        QVERIFY(testsupport::startAsTheService(m_service));
        m_service.route(QStringLiteral("*"), FakeResponse::withStatus(404).heldBy(m_closed));
    }

    // Runs before every test and every table row, so that no rotation, state or picture carries
    // over from the one before.
    void init()
    {
        m_owner.reset(new DocumentWidget(nullptr, m_service.url(QStringLiteral("/doc/1")), 0, 1, 1, false, false, false));
        m_view = new QGraphicsView(m_owner.get());
        // The size is set before the controller is made; the progress bar test counts on 400 by
        // 300 as its starting point.
        m_view->resize(400, 300);
        m_page = new GraphicsViewPrivate(m_view, m_owner.get());
        // Only the size of this pixmap matters, as its pixels are not filled. Tests that look at
        // colours set a picture of their own.
        m_page->pageItem->setPixmap(QPixmap(100, 200));
        m_owner->show();
        startMachine();
    }

    // Deleting the owner takes the view with it. m_page is not touched here, since one test has
    // already deleted it by then.
    void cleanup() { m_owner.reset(); }

    void construction()
    {
        QCOMPARE(m_view->scene(), m_page->scene);
        // With this policy a property set by a state goes back to its former value when the
        // machine leaves for a state that does not set it. The tests of rotation after a turn
        // depend on that.
        QCOMPARE(m_page->machine->globalRestorePolicy(), QState::RestoreProperties);
        QCOMPARE(m_page->pageItem->parentItem(), m_page->pageGroup);
        QCOMPARE(m_page->highlightGroup->parentItem(), m_page->pageGroup);
        QCOMPARE(m_page->highlightGroup->zValue(), 10.0);
        QCOMPARE(m_page->restrictedIcon->pixmap().size(), QSize(48, 48));
        // Half of the 48 pixel width to the left, which centres the icon on x = 0. The denied text
        // below is centred on the same axis by its own width.
        QCOMPARE(m_page->restrictedIcon->pos(), QPointF(-24, 0));
        QCOMPARE(m_page->restrictedText->text(), QStringLiteral("Access is denied"));
        QCOMPARE(m_page->restrictedText->font().pointSize(), 12);
        QCOMPARE(m_page->restrictedText->pos(), QPointF(-m_page->restrictedText->boundingRect().width() / 2, 92));
        QCOMPARE(m_page->errorIcon->pixmap().size(), QSize(48, 48));
        // The error text is still at x = 0, because its wording comes later; it is centred when
        // the error state is entered, as errorTextIsCentred() checks.
        QCOMPARE(m_page->errorText->pos(), QPointF(0, 92));
        QCOMPARE(m_page->progressBar->parentWidget(), m_view);
        QCOMPARE(m_page->progressBar->maximum(), 10);
        QCOMPARE(m_page->progressBar->size(), QSize(160, 15));
        QVERIFY(!m_page->progressBar->isTextVisible());
    }

    void statesShowTheirPictures_data()
    {
        QTest::addColumn<QList<Emit>>("steps");
        QTest::addColumn<QString>("expected");

        const Emit query = signalOf(&DocumentWidget::queryNewPage);
        const Emit reload = signalOf(&DocumentWidget::reloadCurrentPage);
        const Emit view = signalOf(&DocumentWidget::viewPage);
        const Emit denied = signalOf(&DocumentWidget::restrictedPage);
        const Emit error = signalOf(&DocumentWidget::errorPage);
        const Emit close = signalOf(&DocumentWidget::closeDocument);
        const Emit left = signalOf(&DocumentWidget::rotatedLeft);

        // Without any step the row shows the state the machine starts in, which is also where the
        // steps of the other rows begin.
        QTest::newRow("started: a new page is asked for") << QList<Emit>() << "page progress hand";
        QTest::newRow("the page shows with its highlights") << QList<Emit> { view } << "page highlights hand";
        QTest::newRow("a zoom reload keeps the page, without drag") << QList<Emit> { view, reload } << "page";
        QTest::newRow("access denied") << QList<Emit> { denied } << "denied";
        QTest::newRow("error") << QList<Emit> { reload, error } << "error";
        // Only the first signal counts: the error state stays although viewPage and restrictedPage
        // follow. The next row shows that queryNewPage does lead out of such a state.
        QTest::newRow("a result state ignores another result") << QList<Emit> { error, view, denied } << "error";
        QTest::newRow("a new page leaves a result state") << QList<Emit> { denied, query } << "page progress hand";
        QTest::newRow("closing hides everything") << QList<Emit> { view, close } << "";
        QTest::newRow("a turn shows the page as the view does") << QList<Emit> { view, left } << "page highlights hand";
        QTest::newRow("a turn ends when a new page is asked for")
            << QList<Emit> { view, left, query } << "page progress hand";
    }

    void statesShowTheirPictures()
    {
        QFETCH(QList<Emit>, steps);
        QFETCH(QString, expected);
        for (const Emit& signal : qAsConst(steps))
            signal(m_owner.get());
        QCOMPARE(shown(m_page, m_view), expected);
    }

    void rotationIsIgnoredOutsideTheView_data()
    {
        QTest::addColumn<QList<Emit>>("steps");
        QTest::newRow("while a page is asked for") << QList<Emit>();
        QTest::newRow("while reloading") << QList<Emit> { signalOf(&DocumentWidget::reloadCurrentPage) };
        QTest::newRow("access denied") << QList<Emit> { signalOf(&DocumentWidget::restrictedPage) };
        QTest::newRow("error") << QList<Emit> { signalOf(&DocumentWidget::errorPage) };
    }

    void rotationIsIgnoredOutsideTheView()
    {
        QFETCH(QList<Emit>, steps);
        for (const Emit& signal : qAsConst(steps))
            signal(m_owner.get());
        // Comparing the whole set of active states also catches a turn that would start inside a
        // state without leaving it.
        const QSet<QAbstractState*> before = m_page->machine->configuration();
        emit m_owner->rotatedLeft();
        emit m_owner->rotatedRight();
        QCOMPARE(m_page->machine->configuration(), before);
        // A comparison with 0.0 has no tolerance in QCOMPARE, so even a tiny leftover angle would
        // fail.
        QCOMPARE(m_page->pageGroup->rotation(), 0.0);
        // A missing animation is fine too: it means that no turn was ever begun.
        QVERIFY(!animation() || animation()->state() == QAbstractAnimation::Stopped);
    }

    void quarterTurnsSettleOnMultiplesOf90()
    {
        // Counts the settled turns: the signal has to come once for each finished turn, so 1 after
        // the first and 3 after the third, and not for the steps in between.
        QSignalSpy settled(m_page, &GraphicsViewPrivate::scalingNeeded);
        emit m_owner->viewPage();

        emit m_owner->rotatedLeft();
        QVERIFY(inState(m_page->rotateLeftState));
        holdTurnAt(250);
        QCOMPARE(m_page->pageGroup->rotation(), -45.0);
        // holdTurnAt() left the turn paused, and finishTurn() accepts only a running one.
        animation()->resume();
        finishTurn();
        QCOMPARE(m_page->pageGroup->rotation(), -90.0);
        QCOMPARE(settled.count(), 1);

        emit m_owner->rotatedLeft();
        finishTurn();
        // Angles add up and are not brought back into a range: two left turns give -180, and the
        // right turn after them leads to -90.
        QCOMPARE(m_page->pageGroup->rotation(), -180.0);
        emit m_owner->rotatedRight();
        finishTurn();
        QCOMPARE(m_page->pageGroup->rotation(), -90.0);
        QCOMPARE(settled.count(), 3);

        // Leaving the turn writes the offset 0 back: the page stays settled.
        emit m_owner->reloadCurrentPage();
        QCOMPARE(m_page->pageGroup->rotation(), -90.0);
        emit m_owner->viewPage();
        QCOMPARE(m_page->pageGroup->rotation(), -90.0);
    }

    // The full circle stays 360 and does not wrap to 0, so the next right turn would head for 450
    // instead of spinning back.
    void fourRightTurnsMake360()
    {
        emit m_owner->viewPage();
        for (int i = 0; i < 4; ++i) {
            emit m_owner->rotatedRight();
            finishTurn();
        }
        QCOMPARE(m_page->pageGroup->rotation(), 360.0);
    }

    // A turn that arrives mid-animation first snaps to the nearest multiple of 90.
    void turnDuringATurn_data()
    {
        // These turns are finished before the test proper and set the starting angle: one right
        // turn gives 90, one left turn -90.
        QTest::addColumn<QList<Emit>>("settledTurns");
        QTest::addColumn<Emit>("first");
        QTest::addColumn<Emit>("second");
        QTest::addColumn<int>("heldAtMs");
        QTest::addColumn<double>("snapped");
        QTest::addColumn<double>("settled");

        const Emit left = signalOf(&DocumentWidget::rotatedLeft);
        const Emit right = signalOf(&DocumentWidget::rotatedRight);
        const QList<Emit> none;
        // At 100 ms the turn is short of halfway, so the nearest multiple is where it began; at
        // 300 ms, in the next row, it is past halfway and goes on to its target.
        QTest::newRow("left 100 ms into a left turn: back to 0, then -90")
            << none << left << left << 100 << 0.0 << -90.0;
        QTest::newRow("left 300 ms into a left turn: -90, then -180") << none << left << left << 300 << -90.0 << -180.0;
        QTest::newRow("right 100 ms into a left turn: 0, then 90") << none << left << right << 100 << 0.0 << 90.0;
        QTest::newRow("right halfway into a left turn from 0: the tie goes left to -90, then 0")
            << none << left << right << 250 << -90.0 << 0.0;
        // The turn runs from 90 to 0 and is held at 45. A tie goes the way the running turn was
        // heading, hence 0. Plain rounding of 45 / 90 = 0.5 away from zero would give 90, so this
        // row and the next tell the two rules apart, while the ties in turns from 0 do not.
        QTest::newRow("right halfway into a left turn from 90: the tie goes left to 0, then 90")
            << QList<Emit> { right } << left << right << 250 << 0.0 << 90.0;
        QTest::newRow("left halfway into a right turn from -90: the tie goes right to 0, then -90")
            << QList<Emit> { left } << right << left << 250 << 0.0 << -90.0;
        QTest::newRow("left halfway into a right turn from 0: the tie goes right to 90, then 0")
            << none << right << left << 250 << 90.0 << 0.0;
    }

    void turnDuringATurn()
    {
        QFETCH(QList<Emit>, settledTurns);
        QFETCH(Emit, first);
        QFETCH(Emit, second);
        QFETCH(int, heldAtMs);
        QFETCH(double, snapped);
        QFETCH(double, settled);

        emit m_owner->viewPage();
        for (const Emit& turn : qAsConst(settledTurns)) {
            turn(m_owner.get());
            finishTurn();
        }
        first(m_owner.get());
        holdTurnAt(heldAtMs);
        second(m_owner.get());
        // The event loop has not run since the second signal, so the new turn still stands at its
        // start, which is the snapped angle.
        QCOMPARE(m_page->pageGroup->rotation(), snapped);
        finishTurn();
        QCOMPARE(m_page->pageGroup->rotation(), settled);
    }

    // A page closed mid-turn settles; its rotation survives the reopening.
    void closeAndReopenKeepTheRotation()
    {
        emit m_owner->viewPage();
        emit m_owner->rotatedRight();
        // At 400 of 500 ms the right turn is past halfway, so closing settles it at 90 rather than
        // back at 0.
        holdTurnAt(400);
        emit m_owner->closeDocument();
        QCOMPARE(m_page->pageGroup->rotation(), 90.0);
        // The machine has to have stopped before it is started again: start() does nothing on a
        // running machine, and startMachine() would wait in vain for its signal.
        QTRY_VERIFY(!m_page->machine->isRunning());
        QCOMPARE(shown(m_page, m_view), QString());

        startMachine();
        QVERIFY(inState(m_page->queryNewPageState));
        QCOMPARE(m_page->pageGroup->rotation(), 90.0);
    }

    void sceneRectFollowsWhatShows()
    {
        QTRY_COMPARE(m_page->scene->sceneRect(), QRectF(0, 0, 100, 200));
        // Nothing visible.
        emit m_owner->closeDocument();
        // With nothing visible the scene falls back to a small fixed rectangle instead of an empty
        // one.
        QTRY_COMPARE(m_page->scene->sceneRect(), QRectF(0, 0, 10, 10));

        startMachine();
        emit m_owner->viewPage();
        QTRY_COMPARE(m_page->scene->sceneRect(), QRectF(0, 0, 100, 200));
        // A right turn about the origin takes a point (x, y) to (-y, x). The page's 0..100 by
        // 0..200 thus becomes -200..0 by 0..100.
        emit m_owner->rotatedRight();
        finishTurn();
        // The turned page: 200 wide and 100 high, left of the origin.
        QTRY_COMPARE(m_page->scene->sceneRect(), QRectF(-200, 0, 200, 100));

        // Goes back to asking for a page first, the state from which the tables above also enter
        // "denied".
        emit m_owner->queryNewPage();
        emit m_owner->restrictedPage();
        QTRY_COMPARE(m_page->scene->sceneRect(),
                     m_page->restrictedGroup->mapRectToScene(m_page->restrictedGroup->boundingRect()));
        // Two empty rectangles would also have compared equal; this makes sure that the rectangle
        // reaches the top of the denied text at y = 92.
        QVERIFY(m_page->scene->sceneRect().contains(QPointF(0, 92)));
    }

    void errorTextIsCentred()
    {
        // The text is set before the state is entered because its width decides the position: a
        // text 200 wide has to start at x = -100.
        m_page->errorText->setText(QStringLiteral("Error loading page\nServer replied: Not Found"));
        emit m_owner->errorPage();
        QCOMPARE(m_page->errorText->x(), -m_page->errorText->boundingRect().width() / 2);
        QCOMPARE(m_page->errorGroup->y(), 0.0);
    }

    // The viewport paints its background colour itself, around the page
    // only: whatever the page shows, every pixel is painted, the backdrop
    // where the page lets it through and the page where it stands.
    void backdropAroundThePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("turnMs"); // -1: no turn; else held so long into a left turn
        QTest::newRow("opaque page upright") << "opaque" << -1;
        QTest::newRow("opaque page on its side") << "opaque" << 500;
        QTest::newRow("opaque page while turning") << "opaque" << 250;
        QTest::newRow("page with transparent parts") << "transparent" << -1;
        QTest::newRow("no page shown") << "none" << -1;
    }

    void backdropAroundThePage()
    {
        QFETCH(QString, page);
        QFETCH(int, turnMs);
        const QColor backdrop(128, 128, 128);
        QWidget* viewport = m_view->viewport();
        QPalette palette = viewport->palette();
        palette.setColor(QPalette::Base, backdrop);
        viewport->setPalette(palette);

        QPixmap picture(100, 200);
        picture.fill(page == QLatin1String("transparent") ? QColor(Qt::transparent) : QColor(Qt::red));
        // The red middle is 50 by 100, leaving clear margins of 25 at the sides and 50 above and
        // below, where the backdrop has to show through.
        if (page == QLatin1String("transparent")) {
            QPainter painter(&picture);
            painter.fillRect(25, 50, 50, 100, Qt::red);
        }
        m_page->pageItem->setPixmap(picture);
        emit m_owner->viewPage();
        if (page == QLatin1String("none"))
            emit m_owner->closeDocument();
        if (turnMs >= 0) {
            emit m_owner->rotatedLeft();
            // 500 ms is the whole turn, so it is finished and the page lies on its side. An
            // earlier time is held, which leaves the edges slanted.
            if (turnMs >= 500)
                finishTurn();
            else
                holdTurnAt(turnMs);
        }
        QTRY_COMPARE(m_page->pageGroup->isVisible(), page != QLatin1String("none"));
        // The view centred on what shows.
        if (page != QLatin1String("none")) {
            // The view centres on the scene rectangle, which follows the page only after the event
            // loop has run. Rendering before that could catch the page in its old place.
            QTRY_COMPARE(m_page->scene->sceneRect(),
                         m_page->pageItem->mapRectToScene(m_page->pageItem->boundingRect()));
        }
        QCoreApplication::processEvents();

        // Painted over a colour nothing here uses: none of it may be left.
        QImage shown(viewport->size(), QImage::Format_RGB32);
        shown.fill(Qt::magenta);
        viewport->render(&shown);
        const QColor magenta(Qt::magenta);
        int redPixels = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                QVERIFY2(pixel != magenta, qPrintable(QStringLiteral("unpainted at %1,%2").arg(x).arg(y)));
                redPixels += pixel == QColor(Qt::red) ? 1 : 0;
            }
        }
        // The corner is backdrop in every row: even the page's diagonal, about 224, is shorter
        // than the view's height of 300, so a turning page cannot reach it.
        QCOMPARE(shown.pixelColor(0, 0), backdrop);
        // Upright or on its side, the page fits in the view and its edges follow the pixel grid,
        // so the count is exact: 20000 for the opaque page, 5000 for the red middle. In mid-turn
        // the slanted edges cut through pixels, so only the presence of red is checked.
        if (page == QLatin1String("none"))
            QCOMPARE(redPixels, 0);
        else if (turnMs < 0 || turnMs >= 500)
            QCOMPARE(redPixels, page == QLatin1String("opaque") ? 100 * 200 : 50 * 100);
        else
            QVERIFY(redPixels > 0);
        if (page == QLatin1String("transparent")) {
            // Item point (50, 100) lies inside the red middle, which spans 25..75 by 50..150, and
            // (10, 10) lies in the clear margin. Both go through the scene to viewport pixels,
            // which are also the pixels of the image.
            const QPoint centre = m_view->mapFromScene(m_page->pageItem->mapToScene(QPointF(50, 100)));
            const QPoint clear = m_view->mapFromScene(m_page->pageItem->mapToScene(QPointF(10, 10)));
            QCOMPARE(shown.pixelColor(centre), QColor(Qt::red));
            QCOMPARE(shown.pixelColor(clear), backdrop);
        }
    }

    void progressBarStaysInTheVisibleCorner()
    {
        QProgressBar* bar = m_page->progressBar;
        // The bar is 160 by 15, so its top left corner is at (240, 285) in a view of 400 by 300.
        QCOMPARE(bar->pos(), QPoint(400 - 160, 300 - 15));
        m_view->resize(500, 350);
        QCOMPARE(bar->pos(), QPoint(500 - 160, 350 - 15));

        // A page larger than the view brings both scroll bars.
        m_page->pageItem->setPixmap(QPixmap(2000, 3000));
        emit m_owner->viewPage();
        // The scroll bars appear only once the scene rectangle has grown to the new page, so both
        // this and the bar's place are polled.
        QTRY_VERIFY(m_view->verticalScrollBar()->isVisible() && m_view->horizontalScrollBar()->isVisible());
        QTRY_COMPARE(bar->pos(), QPoint(500 - 160 - m_view->verticalScrollBar()->width(),
                                         350 - 15 - m_view->horizontalScrollBar()->height()));
    }

    // The controller is deleted in the middle of a turn, with its machine running, while the view
    // and the owner live on. Its progress bar and scene have to go with it although the bar is a
    // child of the view.
    void destroyingTheControllerLeavesTheViewClean()
    {
        emit m_owner->viewPage();
        emit m_owner->rotatedLeft();
        // A QPointer becomes null when its object is deleted, so the check after the delete does
        // not touch freed memory.
        QPointer<QProgressBar> bar = m_page->progressBar;
        delete m_page;
        QVERIFY(!bar);
        QVERIFY(!m_view->scene());
        // The owner's signals reach nothing any more.
        emit m_owner->rotatedRight();
        // These last calls have no result to compare; the test passes if a leftover connection or
        // event filter does not reach the deleted controller.
        emit m_owner->closeDocument();
        m_view->resize(300, 200);
    }

    // What the user sees in each state; LIRUNDA_SCREENSHOT_DIR keeps the pictures.
    void picturesOfTheStates_data()
    {
        QTest::addColumn<QList<Emit>>("steps");
        QTest::addColumn<QColor>("seen");
        QTest::addColumn<QString>("name");

        const Emit view = signalOf(&DocumentWidget::viewPage);
        const Emit right = signalOf(&DocumentWidget::rotatedRight);
        QTest::newRow("asking for a page: the stub and the progress bar")
            << QList<Emit>() << QColor(Qt::white) << "page-view-query";
        // The highlight is yellow with alpha 127 over a white page. Red and green stay 255 and
        // blue becomes 255 * (1 - 127 / 255) = 128, which gives the colour expected here.
        QTest::newRow("the page with a search highlight") << QList<Emit> { view } << QColor(255, 255, 128)
                                                          << "page-view-page";
        QTest::newRow("the page turned right") << QList<Emit> { view, right } << QColor(255, 255, 128)
                                               << "page-view-turned";
        QTest::newRow("access denied") << QList<Emit> { signalOf(&DocumentWidget::restrictedPage) }
                                       << QColor(200, 40, 40) << "page-view-denied";
        QTest::newRow("error") << QList<Emit> { signalOf(&DocumentWidget::errorPage) } << QColor(200, 40, 40)
                               << "page-view-error";
    }

    void picturesOfTheStates()
    {
        QFETCH(QList<Emit>, steps);
        QFETCH(QColor, seen);
        QFETCH(QString, name);

        // Large enough for the 300 by 400 page both upright and turned, so the highlight is in
        // sight either way.
        m_view->resize(420, 520);
        QPixmap page(300, 400);
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.setFont(QFont(QString(), 14));
        painter.drawText(page.rect().adjusted(20, 20, -20, -20), Qt::TextWordWrap,
                         QStringLiteral("Chapter 1\n\nThe quick brown fox jumps over the lazy dog."));
        // Painting has to be over before the pixmap is handed to the page item.
        painter.end();
        m_page->pageItem->setPixmap(page);
        auto* highlight = m_page->scene->addRect(QRectF(18, 18, 120, 24), Qt::NoPen, QColor(255, 255, 0, 127));
        // The group becomes the parent of the rectangle, so the highlight turns and hides together
        // with the page.
        m_page->highlightGroup->addToGroup(highlight);
        m_page->progressBar->setValue(4);
        m_page->errorText->setText(QStringLiteral("Error loading page\nServer replied: Not Found"));

        for (const Emit& signal : qAsConst(steps)) {
            signal(m_owner.get());
            // A turn is brought to its end at once, so that the picture shows the settled page.
            // Most steps start no turn, and the animation may then be null.
            if (QPropertyAnimation* turn = animation(); turn && turn->state() == QAbstractAnimation::Running)
                turn->setCurrentTime(turn->duration());
        }
        // Stays a null rectangle when the page is hidden, as in the denied and error rows, and the
        // wait for the scene rectangle is then left out.
        const QRectF shown = m_page->pageGroup->isVisible()
            ? m_page->pageItem->mapRectToScene(m_page->pageItem->boundingRect())
            : QRectF();
        if (!shown.isNull())
            QTRY_COMPARE(m_page->scene->sceneRect(), shown);
        QCoreApplication::processEvents();

        // Grabbing the view instead of its viewport also brings in the progress bar, which is a
        // child of the view.
        const QImage picture = m_view->grab().toImage();
        bool found = false;
        for (int y = 0; y < picture.height() && !found; ++y) {
            for (int x = 0; x < picture.width() && !found; ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                // Each channel may be off by up to 29, which leaves room for smoothing and style
                // differences. One matching pixel is enough and ends both loops.
                found = qAbs(pixel.red() - seen.red()) < 30 && qAbs(pixel.green() - seen.green()) < 30
                    && qAbs(pixel.blue() - seen.blue()) < 30;
            }
        }
        QVERIFY(found);
        const QString folder = qEnvironmentVariable("LIRUNDA_SCREENSHOT_DIR");
        // Without the variable nothing is written. The folder has to exist already, since saving
        // does not create it and a failed save fails the test.
        if (!folder.isEmpty())
            QVERIFY(picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    void sniffersReportAndPassEvents_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("resizeReports");
        // An invalid QVariant means that no hover report is expected; a valid one holds the flag
        // that the report has to carry.
        QTest::addColumn<QVariant>("hoverReports");

        QTest::newRow("resize") << int(QEvent::Resize) << true << QVariant();
        QTest::newRow("show") << int(QEvent::Show) << true << QVariant();
        QTest::newRow("hide") << int(QEvent::Hide) << true << QVariant();
        QTest::newRow("enter") << int(QEvent::Enter) << false << QVariant(true);
        QTest::newRow("hover enter") << int(QEvent::HoverEnter) << false << QVariant(true);
        QTest::newRow("leave") << int(QEvent::Leave) << false << QVariant(false);
        QTest::newRow("hover leave") << int(QEvent::HoverLeave) << false << QVariant(false);
        QTest::newRow("move") << int(QEvent::Move) << false << QVariant();
    }

    void sniffersReportAndPassEvents()
    {
        QFETCH(int, type);
        QFETCH(bool, resizeReports);
        QFETCH(QVariant, hoverReports);

        ResizeEventSniffer resize;
        MouseHoverEventSniffer hover;
        QSignalSpy moved(&resize, &ResizeEventSniffer::updateControlsPosition);
        QSignalSpy hovered(&hover, &MouseHoverEventSniffer::updatePopupToolbars);
        QObject watched;
        // A bare QEvent carries only its type, so the sniffers have to decide by type alone and
        // must not read a size or position from it.
        QEvent event((QEvent::Type(type)));
        // Returning false lets the event go on to the watched object; true would swallow it. This
        // has to hold for the reported types as well as for the ignored ones.
        QVERIFY(!resize.eventFilter(&watched, &event));
        QVERIFY(!hover.eventFilter(&watched, &event));
        QCOMPARE(moved.count(), resizeReports ? 1 : 0);
        QCOMPARE(hovered.count(), hoverReports.isValid() ? 1 : 0);
        if (hoverReports.isValid())
            QCOMPARE(hovered.first().first(), hoverReports);
    }
};

LIRUNDA_TEST_MAIN(TestGraphicsViewPrivate)
#include "tst_graphicsviewprivate.moc"
