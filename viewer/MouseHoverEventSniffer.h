#ifndef LIRUNDA_VIEWER_MOUSEHOVEREVENTSNIFFER_H
#define LIRUNDA_VIEWER_MOUSEHOVEREVENTSNIFFER_H

#include <QObject>

// An event filter that announces when the mouse enters or leaves the watched
// object, for tool bars that show only while the pointer is over a view. It
// never consumes an event.
class MouseHoverEventSniffer : public QObject
{
    Q_OBJECT

public:
    explicit MouseHoverEventSniffer(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void updatePopupToolbars(bool hovered);
};

#endif
