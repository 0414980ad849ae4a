#ifndef LIRUNDA_VIEWER_RESIZEEVENTSNIFFER_H
#define LIRUNDA_VIEWER_RESIZEEVENTSNIFFER_H

#include <QObject>

// An event filter that announces when the watched widget is resized, shown
// or hidden, so that controls laid over it can follow. It never consumes an
// event.
class ResizeEventSniffer : public QObject
{
    Q_OBJECT

public:
    explicit ResizeEventSniffer(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void updateControlsPosition();
};

#endif
