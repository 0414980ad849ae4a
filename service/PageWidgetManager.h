#ifndef LIRUNDA_SERVICE_PAGEWIDGETMANAGER_H
#define LIRUNDA_SERVICE_PAGEWIDGETMANAGER_H

#include <QObject>

// The request queue of the page widgets embedded in portal pages.
class PageWidgetManager : public QObject
{
    Q_OBJECT

public:
    explicit PageWidgetManager(QObject* parent = nullptr);
};

#endif
