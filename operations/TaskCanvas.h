#ifndef LIRUNDA_OPERATIONS_TASKCANVAS_H
#define LIRUNDA_OPERATIONS_TASKCANVAS_H

#include "operations/TaskType.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// One step of an order as its description gives it: which document, what to
// do, which pages, and the customer hash to send.
class TaskCanvas : public QObject
{
    Q_OBJECT

public:
    TaskCanvas(const QUrl& url, TaskType type, const QList<int>& pages, QString customerHash,
               QObject* parent = nullptr);

    QUrl documentUrl() const { return m_url; }
    TaskType type() const { return m_type; }
    QList<int> pages() const { return m_pages; }
    QString customerHash() const { return m_customerHash; }

private:
    QUrl m_url;
    TaskType m_type;
    QList<int> m_pages;
    QString m_customerHash;
};

#endif
