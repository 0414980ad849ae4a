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

FrameHold::~FrameHold()
{
    release();
}

void FrameHold::hold(QWidget* widget)
{
    QWidget* window = widget ? widget->window() : nullptr;
    if (window && window == m_window)
        return;
    release();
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
