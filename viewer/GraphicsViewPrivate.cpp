/*
 * Builds the page scene and wires a state machine that shows one of its item groups at a time. A
 * signal from the owner triggers a transition; leaving a state hides what it showed, and entering
 * the next shows its own. Quarter turns animate the "rotation" property relative to baseRotation,
 * which moves on by a multiple of 90 once a turn settles or is cut short. Each change in the scene
 * then fits the scene rectangle to the group that is visible. The viewport's background is painted
 * here too, just before the view paints its items.
 */
#include "viewer/GraphicsViewPrivate.h"

#include "viewer/DocumentWidget.h"
#include "viewer/ResizeEventSniffer.h"

#include <QFinalState>
#include <QFont>
#include <QGraphicsItemGroup>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalTransition>
#include <QState>
#include <QStateMachine>
#include <QtMath>

namespace {

const int rotationDurationMs = 500;
const qreal labelPointSize = 12;
// The icons stand at y 0 in their groups, so the label starts 92 units below an icon's top edge.
const qreal labelTop = 92;

} // namespace

GraphicsViewPrivate::GraphicsViewPrivate(QGraphicsView* view, DocumentWidget* owner)
    : QObject(owner)
    , machine(new QStateMachine(this))
    , changingGroupState(new QState(machine))
    , queryNewPageState(new QState(changingGroupState))
    , reloadCurrentPageState(new QState(changingGroupState))
    , rotateLeftState(new QState(changingGroupState))
    , rotateRightState(new QState(changingGroupState))
    , resultGroupState(new QState(machine))
    , viewPageState(new QState(resultGroupState))
    , restrictedPageState(new QState(resultGroupState))
    , errorPageState(new QState(resultGroupState))
    , finishedState(new QFinalState(machine))
    , scene(new QGraphicsScene(QRectF(0, 0, 10, 10), this))
    , progressBar(new QProgressBar(view))
    , view(view)
    , resizeSniffer(new ResizeEventSniffer(this))
    , owner(owner)
{
    // The items come first: the slots connected further down use them without a null check.
    buildItems();

    // A turning state assigns "rotation", and leaving it for a state that does not assign it
    // writes the saved value back. That value was read as 0, so setRotation() puts the page at
    // baseRotation, which the exit slot has settled by then.
    machine->setGlobalRestorePolicy(QState::RestoreProperties);
    machine->setInitialState(changingGroupState);
    changingGroupState->setInitialState(queryNewPageState);
    // The transitions built here all name a state inside a group, never a group itself, so this
    // default matters only if a group is made a target.
    resultGroupState->setInitialState(viewPageState);

    buildTransitions();
    connectStateActions();

    view->setScene(scene);
    QWidget* viewport = view->viewport();
    viewport->setAutoFillBackground(false);
    // With these two settings Qt no longer erases the viewport before a paint. Each exposed pixel
    // must then come from paintBackdrop() or from the page, or old contents stay on the screen.
    viewport->setAttribute(Qt::WA_OpaquePaintEvent);
    // Qt calls the filter installed last first, so this one runs before the scroll area's own
    // filter passes the paint event to the view. That puts the backdrop under the items.
    viewport->installEventFilter(this);
    connect(scene, &QGraphicsScene::changed, this, &GraphicsViewPrivate::updateSceneRect);
    setProgressbar();
}

GraphicsViewPrivate::~GraphicsViewPrivate()
{
    // The machine, the scene and the animation go with us; nothing of
    // theirs may reach the items once these are gone.
    if (rotationAnimation)
        rotationAnimation->stop();
    resizeSniffer->disconnect();
    scene->disconnect(this);
    machine->disconnect();
    // findChildren() searches at every depth, so this reaches the states inside the two groups as
    // well as the groups.
    const QList<QAbstractState*> states = machine->findChildren<QAbstractState*>();
    for (QAbstractState* state : states)
        state->disconnect(this);

    // Children before the groups that hold them.
    delete highlightGroup;
    // A deleted item takes itself out of its group and its scene. The scene, a child of this
    // object, is destroyed after this body and so finds none of these left to delete again.
    delete pageItem;
    delete pageGroup;
    delete restrictedIcon;
    delete restrictedText;
    delete restrictedGroup;
    delete errorIcon;
    delete errorText;
    delete errorGroup;

    // The bar belongs to the view, which may outlive us.
    if (view)
        delete progressBar;
}

void GraphicsViewPrivate::buildItems()
{
    pageGroup = new QGraphicsItemGroup;
    pageItem = scene->addPixmap(QPixmap());
    highlightGroup = new QGraphicsItemGroup;
    restrictedGroup = new QGraphicsItemGroup;
    restrictedIcon = new QGraphicsPixmapItem(QPixmap(QStringLiteral(":/DocumentWidget/AccessDenied.png")));
    restrictedText = new QGraphicsSimpleTextItem(tr("Access is denied"));
    errorGroup = new QGraphicsItemGroup;
    errorIcon = new QGraphicsPixmapItem(QPixmap(QStringLiteral(":/DocumentWidget/ErrorLoading.png")));
    errorText = new QGraphicsSimpleTextItem;

    scene->addItem(pageGroup);
    scene->addItem(restrictedGroup);
    scene->addItem(errorGroup);

    QFont font;
    font.setPointSizeF(labelPointSize);
    restrictedText->setFont(font);
    errorText->setFont(font);
    // Centred on x 0: a picture 64 wide would stand at -32 and reach to 32.
    restrictedIcon->setPos(-restrictedIcon->pixmap().width() / 2.0, 0);
    restrictedText->setPos(-restrictedText->boundingRect().width() / 2, labelTop);
    errorIcon->setPos(-errorIcon->pixmap().width() / 2.0, 0);
    // The text is still empty, so there is no width to centre by yet; enterErrorPage() sets x.
    errorText->setPos(0, labelTop);

    pageGroup->addToGroup(pageItem);
    // The highlights enter the scene only through this parent, and turn and hide with it.
    pageGroup->addToGroup(highlightGroup);
    restrictedGroup->addToGroup(restrictedIcon);
    restrictedGroup->addToGroup(restrictedText);
    errorGroup->addToGroup(errorIcon);
    errorGroup->addToGroup(errorText);

    pageGroup->hide();
    highlightGroup->hide();
    restrictedGroup->hide();
    errorGroup->hide();
    highlightGroup->setZValue(10);
}

// The state table: a transition that starts at a group applies in each of
// its states; signals no row names for the current state are ignored.
void GraphicsViewPrivate::buildTransitions()
{
    for (QState* group : { changingGroupState, resultGroupState }) {
        group->addTransition(owner, &DocumentWidget::queryNewPage, queryNewPageState);
        group->addTransition(owner, &DocumentWidget::reloadCurrentPage, reloadCurrentPageState);
        // A result counts only while the changing group is active: once a page, denial or error
        // shows, another result is ignored until a new query, reload or turn. The turning states
        // belong to this group, also after their turn has settled, so results are accepted there.
        if (group == changingGroupState) {
            group->addTransition(owner, &DocumentWidget::viewPage, viewPageState);
            group->addTransition(owner, &DocumentWidget::restrictedPage, restrictedPageState);
            group->addTransition(owner, &DocumentWidget::errorPage, errorPageState);
        }
        // Entering the top-level final state stops the machine, so later signals do nothing until
        // it is started again.
        group->addTransition(owner, &DocumentWidget::closeDocument, finishedState);
    }

    // The view's own property, so the turn is animated from wherever the
    // page stands.
    rotationAnimation = new QPropertyAnimation(this, "rotation", this);
    // The animation gets no start or end value here: it starts from what the property reads, and
    // the machine supplies the end from the target state's assigned value. One object therefore
    // serves all six turning transitions.
    rotationAnimation->setDuration(rotationDurationMs);
    addRotation(viewPageState, &DocumentWidget::rotatedLeft, rotateLeftState);
    addRotation(viewPageState, &DocumentWidget::rotatedRight, rotateRightState);
    // A further turn leaves and enters the same state again: the exit slot settles the page, then
    // the animation runs another quarter from there.
    addRotation(rotateLeftState, &DocumentWidget::rotatedLeft, rotateLeftState);
    addRotation(rotateLeftState, &DocumentWidget::rotatedRight, rotateRightState);
    addRotation(rotateRightState, &DocumentWidget::rotatedLeft, rotateLeftState);
    addRotation(rotateRightState, &DocumentWidget::rotatedRight, rotateRightState);

    // Relative to the settled angle: from baseRotation -90 a further left turn ends at -180.
    rotateLeftState->assignProperty(this, "rotation", -90.0);
    rotateRightState->assignProperty(this, "rotation", 90.0);
    // Emitted once the animation has ended. A turn cut short is settled by the exit slot instead,
    // which does not emit scalingNeeded().
    connect(rotateLeftState, &QState::propertiesAssigned, this, &GraphicsViewPrivate::checkLeftRotation);
    connect(rotateRightState, &QState::propertiesAssigned, this, &GraphicsViewPrivate::checkRightRotation);
}

void GraphicsViewPrivate::addRotation(QState* from, void (DocumentWidget::*signal)(), QState* to)
{
    QSignalTransition* transition = from->addTransition(owner, signal, to);
    transition->addAnimation(rotationAnimation);
}

void GraphicsViewPrivate::connectStateActions()
{
    using Self = GraphicsViewPrivate;
    connect(queryNewPageState, &QState::entered, this, &Self::enterQueryNewPage);
    connect(queryNewPageState, &QState::exited, this, &Self::exitQueryNewPage);
    connect(reloadCurrentPageState, &QState::entered, this, &Self::enterReloadCurrentPage);
    connect(reloadCurrentPageState, &QState::exited, this, &Self::exitReloadCurrentPage);
    connect(viewPageState, &QState::entered, this, &Self::enterViewPage);
    connect(viewPageState, &QState::exited, this, &Self::exitViewPage);
    // While turning, the page, its highlights and hand dragging are as in the plain page view;
    // only the exits differ, as they settle the angle.
    connect(rotateLeftState, &QState::entered, this, &Self::enterViewPage);
    connect(rotateLeftState, &QState::exited, this, &Self::exitRotateLeft);
    connect(rotateRightState, &QState::entered, this, &Self::enterViewPage);
    connect(rotateRightState, &QState::exited, this, &Self::exitRotateRight);
    connect(restrictedPageState, &QState::entered, this, &Self::enterRestrictedPage);
    connect(restrictedPageState, &QState::exited, this, &Self::exitRestrictedPage);
    connect(errorPageState, &QState::entered, this, &Self::enterErrorPage);
    connect(errorPageState, &QState::exited, this, &Self::exitErrorPage);
    connect(finishedState, &QState::entered, this, &Self::enterFinished);
}

void GraphicsViewPrivate::setProgressbar()
{
    progressBar->setRange(0, 10);
    progressBar->setFixedHeight(15);
    progressBar->setFixedWidth(160);
    progressBar->setTextVisible(false);
    progressBar->hide();

    connect(resizeSniffer, &ResizeEventSniffer::updateControlsPosition, this,
            &GraphicsViewPrivate::updateProgressbarPosition);
    // The bar's place depends on the view's size and on which scroll bars show, so all three
    // widgets are watched.
    view->installEventFilter(resizeSniffer);
    view->horizontalScrollBar()->installEventFilter(resizeSniffer);
    view->verticalScrollBar()->installEventFilter(resizeSniffer);
    updateProgressbarPosition();
}

bool GraphicsViewPrivate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && view && watched == view->viewport())
        paintBackdrop(static_cast<QPaintEvent*>(event)->region());
    // The base class returns false, so the event goes on to the view, which paints the items over
    // the backdrop.
    return QObject::eventFilter(watched, event);
}

void GraphicsViewPrivate::paintBackdrop(const QRegion& exposed)
{
    QWidget* viewport = view->viewport();
    // When coveredByPage() is empty, the whole exposed region is filled.
    const QRegion around = exposed - coveredByPage();
    if (around.isEmpty())
        return;
    QPainter painter(viewport);
    const QBrush brush = viewport->palette().brush(viewport->backgroundRole());
    for (const QRect& rect : around)
        painter.fillRect(rect, brush);
}

QRect GraphicsViewPrivate::coveredByPage() const
{
    const QPixmap picture = pageItem->pixmap();
    if (!pageGroup->isVisible() || !pageItem->isVisible() || picture.isNull() || picture.hasAlphaChannel()
        || pageItem->effectiveOpacity() < 1.0)
        return {};
    // Four corners in viewport coordinates, with scrolling, zoom and the group's rotation applied.
    const QPolygonF shown = view->viewportTransform().map(pageItem->mapToScene(pageItem->boundingRect()));
    const QRectF bounds = shown.boundingRect();
    const auto onEdge = [](qreal value, qreal low, qreal high) {
        return qAbs(value - low) < 1e-6 || qAbs(value - high) < 1e-6;
    };
    // After a quarter turn each corner still lies on two edges of the bounds. A square at 45
    // degrees has its corners in the middle of the edges and fails the test.
    for (const QPointF& corner : shown) {
        if (!onEdge(corner.x(), bounds.left(), bounds.right()) || !onEdge(corner.y(), bounds.top(), bounds.bottom()))
            return {}; // turning: not a rectangle along the axes
    }
    // The pixels inside the bounds whole, less one on each side, which a
    // smoothly scaled picture blends with what lies under it.
    const QPoint topLeft(qCeil(bounds.left()) + 1, qCeil(bounds.top()) + 1);
    // One of the 2 is the margin, the other is there because QRect includes its bottom-right
    // pixel. Bounds from 10.3 to 110.7 hold the whole pixels 11 to 109, which leaves 12 to 108.
    const QPoint bottomRight(qFloor(bounds.right()) - 2, qFloor(bounds.bottom()) - 2);
    const QRect covered(topLeft, bottomRight);
    // A page only a few pixels wide or high can leave nothing after the margins; the corners then
    // cross and an empty rectangle is returned.
    return covered.isValid() ? covered : QRect();
}

void GraphicsViewPrivate::setRotation(qreal value)
{
    pageGroup->setRotation(baseRotation + value);
}

void GraphicsViewPrivate::setVisibility(QGraphicsItem* item, bool visible)
{
    // isVisible() is also false for an item whose parent is hidden. Such an item is not marked as
    // hidden itself and comes back when its parent is shown.
    if (item->isVisible() != visible)
        item->setVisible(visible);
}

void GraphicsViewPrivate::setHandDrag(bool on)
{
    if (view)
        view->setDragMode(on ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
}

void GraphicsViewPrivate::enterQueryNewPage()
{
    progressBar->setValue(0);
    progressBar->show();
    setVisibility(pageGroup, true);
    // Must follow the line that shows the page group, since that can bring the highlights back
    // with it.
    setVisibility(highlightGroup, false);
    setHandDrag(true);
}

void GraphicsViewPrivate::exitQueryNewPage()
{
    progressBar->hide();
    setVisibility(pageGroup, false);
    setVisibility(highlightGroup, false);
    setHandDrag(false);
}

void GraphicsViewPrivate::enterReloadCurrentPage()
{
    setVisibility(pageGroup, true);
    setVisibility(highlightGroup, false);
    setHandDrag(false);
}

void GraphicsViewPrivate::exitReloadCurrentPage()
{
    setVisibility(pageGroup, false);
    setVisibility(highlightGroup, false);
}

void GraphicsViewPrivate::enterViewPage()
{
    // The group before its highlights: Qt does not show a child while its parent is hidden.
    setVisibility(pageGroup, true);
    setVisibility(highlightGroup, true);
    setHandDrag(true);
}

void GraphicsViewPrivate::exitViewPage()
{
    setVisibility(pageGroup, false);
    setVisibility(highlightGroup, false);
    setHandDrag(false);
}

void GraphicsViewPrivate::exitRotateLeft()
{
    exitViewPage();
    // Settles a turn that was interrupted; after a finished one the angle is already a multiple of
    // 90 and stays.
    snapLeft();
}

void GraphicsViewPrivate::exitRotateRight()
{
    exitViewPage();
    snapRight();
}

void GraphicsViewPrivate::enterRestrictedPage()
{
    setVisibility(restrictedGroup, true);
}

void GraphicsViewPrivate::exitRestrictedPage()
{
    setVisibility(restrictedGroup, false);
}

void GraphicsViewPrivate::enterErrorPage()
{
    // Centred on each entry, as the width follows the message set beforehand.
    errorText->setX(-errorText->boundingRect().width() / 2);
    errorGroup->setY(0);
    setVisibility(errorGroup, true);
}

void GraphicsViewPrivate::exitErrorPage()
{
    setVisibility(errorGroup, false);
}

void GraphicsViewPrivate::enterFinished()
{
    // The exit actions can be repeated without harm, so running them all hides everything
    // whichever state came before.
    exitErrorPage();
    exitQueryNewPage();
    exitReloadCurrentPage();
    exitRestrictedPage();
    exitViewPage();
}

void GraphicsViewPrivate::settleAt(double angle)
{
    // Both are set together, so that writing 0 to the "rotation" property leaves the page where it
    // is.
    baseRotation = angle;
    pageGroup->setRotation(baseRotation);
}

void GraphicsViewPrivate::snapLeft()
{
    // Stopped at -30, (-30 - 45) / 90 is about -0.83 and rounds up to 0, so the turn is dropped.
    // At -60 it is about -1.17, which gives -90, and the tie at -45 gives -90 too.
    settleAt(90 * std::ceil((pageGroup->rotation() - 45) / 90));
}

void GraphicsViewPrivate::snapRight()
{
    // The mirror image: 30 goes back to 0, while 45 and 60 go on to 90.
    settleAt(90 * std::floor((pageGroup->rotation() + 45) / 90));
}

void GraphicsViewPrivate::checkLeftRotation()
{
    snapLeft();
    emit scalingNeeded();
}

void GraphicsViewPrivate::checkRightRotation()
{
    snapRight();
    emit scalingNeeded();
}

void GraphicsViewPrivate::updateSceneRect()
{
    // Acts only when a scene's signal invoked it; a plain direct call has no sender and changes
    // nothing.
    if (!qobject_cast<QGraphicsScene*>(sender()))
        return;
    if (pageGroup->isVisible()) {
        // Measured on the picture, not on the group, because a group takes in an item's bounds
        // when it is added, and the pixmap was empty then. A 600 by 800 page on its side gives a
        // rectangle 800 by 600.
        const QRectF page = pageItem->mapRectToScene(pageItem->boundingRect());
        if (page != scene->sceneRect())
            scene->setSceneRect(page);
    } else if (restrictedGroup->isVisible()) {
        scene->setSceneRect(restrictedGroup->mapRectToScene(restrictedGroup->boundingRect()));
    } else if (errorGroup->isVisible()) {
        scene->setSceneRect(errorGroup->mapRectToScene(errorGroup->boundingRect()));
    } else {
        scene->setSceneRect(QRectF(0, 0, 10, 10));
    }
}

void GraphicsViewPrivate::updateProgressbarPosition()
{
    if (!view)
        return;
    // The bar is a child of the view, not of the viewport, so visible scroll bars must be
    // subtracted. In a view 800 wide x is 640, or 624 beside a scroll bar 16 wide.
    int x = view->width() - progressBar->width();
    int y = view->height() - progressBar->height();
    if (view->verticalScrollBar()->isVisible())
        x -= view->verticalScrollBar()->width();
    if (view->horizontalScrollBar()->isVisible())
        y -= view->horizontalScrollBar()->height();
    const QPoint position(x, y);
    if (progressBar->pos() != position)
        progressBar->move(position);
}
