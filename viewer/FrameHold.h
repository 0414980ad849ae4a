#ifndef LIRUNDA_VIEWER_FRAMEHOLD_H
#define LIRUNDA_VIEWER_FRAMEHOLD_H

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

// Holds a window's next repaint back for a moment. A page change puts its
// stub on the view at once, and the page's image most often follows within
// a frame or two: painting the stub first only flashes it, paints the
// window twice and keeps the GUI thread busy for a frame just while the
// page's request, answer and rendering want the processor. Held, the window
// paints once: at release() (the page is on the view, or its road ended
// otherwise) or once the limit has passed since the hold began, whichever
// comes first, so that a slower page shows its stub meanwhile. Every repaint
// of the window waits, also one asked for at once (QWidget::repaint()); its
// other events do not. Nothing is lost: the repaint that follows shows
// everything that changed meanwhile.
//
// Work that the frame does not show (a request whose answer comes later)
// can wait for it too: afterFrame() runs it once the held repaint has been
// painted, so that it does not stand between the page and the screen.
class FrameHold : public QObject
{
    Q_OBJECT

public:
    // Three frames at 60 Hz: well within the tenth of a second in which an
    // answer to a key or a click still feels immediate.
    static const int defaultLimitMs = 50;

    explicit FrameHold(QObject* parent = nullptr, int limitMs = defaultLimitMs);
    ~FrameHold() override;

    // Holds the repaints of the window of `widget`. A hold already under
    // way keeps the time it began, so holds in a row never add up.
    void hold(QWidget* widget);
    bool isHolding() const { return m_window != nullptr; }
    void setLimit(int msecs) { m_limit.setInterval(msecs); }

    // Runs `work` right after the repaint the hold lets through, in the
    // order given; at once when nothing is held. A new hold of another
    // frame runs what still waits first.
    void afterFrame(std::function<void()> work);

    // Ends the hold and runs the work still waiting now: for an owner about
    // to go, while everything the work uses is still there.
    void finish();

public slots:
    // Lets the window paint; a repaint it asked for meanwhile comes now.
    void release();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QTimer m_limit;
    bool m_repaintAsked = false;
    std::vector<std::function<void()>> m_afterFrame;
    bool m_afterFramePosted = false;
};

#endif
