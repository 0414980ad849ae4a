#include "viewer/MouseHoverEventSniffer.h"

#include <QEvent>

MouseHoverEventSniffer::MouseHoverEventSniffer(QObject* parent)
    : QObject(parent)
{
}

bool MouseHoverEventSniffer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        emit updatePopupToolbars(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        emit updatePopupToolbars(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
