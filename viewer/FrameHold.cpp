#include "viewer/FrameHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

FrameHold::FrameHold(QObject* parent, int limitMs)
    : QObject(parent)
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(limitMs);
    connect(&m_limit, &QTimer::timeout, this, &FrameHold::release);
}

namespace {

const QEvent::Type afterFrameEvent = QEvent::Type(QEvent::registerEventType());

} // namespace

FrameHold::~FrameHold()
{
    finish();
}

void FrameHold::hold(QWidget* widget)
{
    QWidget* window = widget ? widget->window() : nullptr;
    if (window && window == m_window)
        return;
    // What waited for the last frame goes before anything of the next.
    finish();
    if (!window || !window->isVisible())
        return;
    m_window = window;
    m_repaintAsked = false;
    window->installEventFilter(this);
    m_limit.start();
}

void FrameHold::release()
{
    m_limit.stop();
    QWidget* window = m_window;
    m_window = nullptr;
    if (!window)
        return;
    window->removeEventFilter(this);
    // The window's repaints wait for the request it posted: it is posted
    // again as the window posts it.
    if (m_repaintAsked)
        QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    m_repaintAsked = false;
    // Posted after the repaint, at its priority: it comes once the frame is
    // painted and flushed.
    if (!m_afterFrame.empty() && !m_afterFramePosted) {
        m_afterFramePosted = true;
        QCoreApplication::postEvent(this, new QEvent(afterFrameEvent), Qt::LowEventPriority);
    }
}

void FrameHold::afterFrame(std::function<void()> work)
{
    if (!m_window && !m_afterFramePosted) {
        work();
        return;
    }
    m_afterFrame.push_back(std::move(work));
}

void FrameHold::finish()
{
    release();
    m_afterFramePosted = false;
    // Work may add work: it runs in turn, after what waited before it.
    while (!m_afterFrame.empty()) {
        std::vector<std::function<void()>> work;
        work.swap(m_afterFrame);
        for (const auto& step : work)
            step();
    }
}

bool FrameHold::event(QEvent* event)
{
    if (event->type() != afterFrameEvent)
        return QObject::event(event);
    // Not when finish() has run what waited meanwhile (a new hold does).
    if (m_afterFramePosted)
        finish();
    return true;
}

bool FrameHold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::UpdateRequest:
            m_repaintAsked = true;
            return true;
        case QEvent::Hide:
            release();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
