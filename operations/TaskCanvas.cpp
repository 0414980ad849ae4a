/*
 * Stores the four parts of one task at construction; no setter changes them later.
 */
#include "operations/TaskCanvas.h"

TaskCanvas::TaskCanvas(const QUrl& url, TaskType type, const QList<int>& pages, QString customerHash,
                       QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_type(type)
    , m_pages(pages)
    , m_customerHash(std::move(customerHash))
{
}
