#ifndef LIRUNDA_VIEWER_FRAMEHOLD_H
#define LIRUNDA_VIEWER_FRAMEHOLD_H

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Holds a window's next repaint back for a moment. A page change puts its
// stub on the view and sends the page's request at once; painting the stub
// right then keeps the GUI thread busy for a frame just while the answer
// comes in on a fast link, and the answer waits for the frame before its
// rendering can start. Held, the frame waits instead: until release() (the
// answer is in and rendering) or until the limit has passed since the hold
// began, whichever comes first. Every repaint of the window waits, also one
// asked for at once (QWidget::repaint()); its other events do not. Nothing
// is lost: the repaint that follows shows everything that changed meanwhile.
class FrameHold : public QObject
{
    Q_OBJECT

public:
    // One frame at 60 Hz: no longer than the eye notices.
    static const int defaultLimitMs = 16;

    explicit FrameHold(QObject* parent = nullptr, int limitMs = defaultLimitMs);
    ~FrameHold() override;

    // Holds the repaints of the window of `widget`. A hold already under
    // way keeps the time it began, so holds in a row never add up.
    void hold(QWidget* widget);
    bool isHolding() const { return m_window != nullptr; }
    void setLimit(int msecs) { m_limit.setInterval(msecs); }

public slots:
    // Lets the window paint; a repaint it asked for meanwhile comes now.
    void release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QTimer m_limit;
    bool m_repaintAsked = false;
};

#endif
