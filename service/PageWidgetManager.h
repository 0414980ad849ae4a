#ifndef LIRUNDA_SERVICE_PAGEWIDGETMANAGER_H
#define LIRUNDA_SERVICE_PAGEWIDGETMANAGER_H

#include <QList>
#include <QObject>

// The queue of the page widgets embedded in portal pages: one page-widget
// request travels at a time, in the order the widgets asked. A widget leaves
// the queue when it has shown its page (completed) or is destroyed.
class PageWidgetManager : public QObject
{
    Q_OBJECT

public:
    explicit PageWidgetManager(QObject* parent = nullptr);
    ~PageWidgetManager() override;

    void addPageWidget(QObject* w);

public slots:
    void removePageWidget(QObject* obj);

protected slots:
    void sendRequest();

private:
    void scheduleRequest();

    // Oldest first; the head's request is in flight (busy) or goes next.
    QList<QObject*> m_queue;
    bool m_busy = false;
};

#endif
