#ifndef LIRUNDA_VIEWER_GRAPHICSVIEWPRIVATE_H
#define LIRUNDA_VIEWER_GRAPHICSVIEWPRIVATE_H

#include <QObject>
#include <QPointer>
#include <QUrl>

class DocumentWidget;
class QAbstractTransition;
class QFinalState;
class QGraphicsItem;
class QGraphicsItemGroup;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QGraphicsView;
class QProgressBar;
class QRect;
class QRegion;
class QPropertyAnimation;
class QState;
class QStateMachine;
class ResizeEventSniffer;

// The page view of the document viewer: the scene with the page picture, a
// small progress bar in the view's bottom-right corner, the access-denied and
// error pictures, and the state machine that decides which of them show,
// whether the view drags with the hand, and how the page turns in animated
// quarter turns. It makes no requests and knows nothing of pages: the owner
// sets the pixmap, the progress and the error text on the members below and
// then emits one of its eight signals (queryNewPage(), reloadCurrentPage(),
// viewPage(), restrictedPage(), errorPage(), closeDocument(), rotatedLeft(),
// rotatedRight()) to move the machine. The owner starts the machine.
class GraphicsViewPrivate : public QObject
{
    Q_OBJECT
    // The turn away from the settled rotation; it reads 0, so an animation
    // of it always starts from the page as it stands.
    Q_PROPERTY(qreal rotation READ rotation WRITE setRotation)

public:
    GraphicsViewPrivate(QGraphicsView* view, DocumentWidget* owner);
    ~GraphicsViewPrivate() override;

    qreal rotation() const { return 0; }
    void setRotation(qreal value);

    // What the owner drives directly.
    QStateMachine* machine;
    QState* changingGroupState;
    QState* queryNewPageState;
    QState* reloadCurrentPageState;
    QState* rotateLeftState;
    QState* rotateRightState;
    QState* resultGroupState;
    QState* viewPageState;
    QState* restrictedPageState;
    QState* errorPageState;
    QFinalState* finishedState;

    QGraphicsScene* scene;
    QProgressBar* progressBar;
    // Turned as a whole: the page and its search highlights.
    QGraphicsItemGroup* pageGroup;
    QGraphicsPixmapItem* pageItem;
    QGraphicsItemGroup* highlightGroup;
    QGraphicsItemGroup* restrictedGroup;
    QGraphicsPixmapItem* restrictedIcon;
    QGraphicsSimpleTextItem* restrictedText;
    QGraphicsItemGroup* errorGroup;
    QGraphicsPixmapItem* errorIcon;
    // The owner sets the message before errorPage().
    QGraphicsSimpleTextItem* errorText;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A quarter turn has settled: a fit zoom must be computed again.
    void scalingNeeded();
    void linkActivated(QUrl url);

private slots:
    void enterQueryNewPage();
    void exitQueryNewPage();
    void enterReloadCurrentPage();
    void exitReloadCurrentPage();
    void enterViewPage();
    void exitViewPage();
    void exitRotateLeft();
    void exitRotateRight();
    void enterRestrictedPage();
    void exitRestrictedPage();
    void enterErrorPage();
    void exitErrorPage();
    void enterFinished();

    void checkLeftRotation();
    void checkRightRotation();
    void updateSceneRect();
    void updateProgressbarPosition();

private:
    void buildTransitions();
    void addRotation(QState* from, void (DocumentWidget::*signal)(), QState* to);
    void connectStateActions();
    void buildItems();
    void setProgressbar();

    // The settled rotation after a turn to the left or right: the nearest
    // multiple of 90, a tie going the way of the turn.
    void snapLeft();
    void snapRight();
    void settleAt(double angle);

    // The viewport's background (its palette's brush for its background
    // role) is painted here, only where the page leaves the viewport
    // uncovered: a page change repaints nearly all of it twice, the stub and
    // then the page, and the page covers most of it.
    void paintBackdrop(const QRegion& exposed);
    // The viewport's pixels the page's picture covers whole, in viewport
    // coordinates; empty while the page is not shown upright or on its side
    // or may let the background through.
    QRect coveredByPage() const;

    static void setVisibility(QGraphicsItem* item, bool visible);
    void setHandDrag(bool on);

    QPointer<QGraphicsView> view;
    ResizeEventSniffer* resizeSniffer;
    // Degrees, a multiple of 90 once set; never reduced modulo 360.
    double baseRotation = 0;
    DocumentWidget* owner;
    QPointer<QPropertyAnimation> rotationAnimation;
};

#endif
