/*
 * Keeps the state of one operation: a setter stores its value first and, where the panel has to
 * follow, then signals it, so a slot that reads the item back sees the new value. Both ways of
 * ending go through stop(), which lets only the first one count.
 */
#include "operations/LongTimeOperationItem.h"

LongTimeOperationItem::LongTimeOperationItem(TaskType type, QString title, QObject* parent)
    : QObject(parent)
    , m_creationTime(QDateTime::currentDateTime())
    , m_type(type)
    , m_title(std::move(title))
{
}

QString LongTimeOperationItem::expandTaskType(TaskType type)
{
    switch (type) {
    case Print:
        return tr("Print");
    case Copy:
        return tr("Copy");
    case Download:
        return tr("Download");
    case Order:
        return tr("Order");
    }
    return tr("Not implemented");
}

void LongTimeOperationItem::setDocumentTitle(QString title)
{
    m_title = std::move(title);
}

// No signal: the panel reads the maximum when it builds the row and again in
// addLongTimeOperationSubTree().
void LongTimeOperationItem::setProgressMaximumValue(unsigned int maximum)
{
    m_progressMaximum = maximum;
}

void LongTimeOperationItem::setProgressCurrentValue(quint32 curValue)
{
    m_progress = curValue;
    emit progressChanged(int(curValue));
}

void LongTimeOperationItem::setTaskStatus(QString status)
{
    m_critical = false;
    m_status = std::move(status);
    emit statusChanged(m_status);
}

void LongTimeOperationItem::setCriticalTaskStatus(QString status)
{
    m_critical = true;
    m_status = std::move(status);
    emit statusChanged(m_status);
}

void LongTimeOperationItem::setTaskInfo(QString info)
{
    m_info = std::move(info);
    emit infoChanged(m_info);
}

void LongTimeOperationItem::abortOperation()
{
    stop(&LongTimeOperationItem::aborted);
}

void LongTimeOperationItem::finishOperation()
{
    stop(&LongTimeOperationItem::finished);
}

// Call it before finishOperation(): the panel reads isFailed() while finished is being delivered.
void LongTimeOperationItem::setTaskSuccessfulFinished()
{
    m_failed = false;
}

void LongTimeOperationItem::stop(void (LongTimeOperationItem::*announce)())
{
    if (m_stopped)
        return;
    // Set before the signal, so that a slot calling back in returns at once and the manager's
    // abortOperation() sees a stopped item.
    m_stopped = true;
    emit(this->*announce)();
    disconnect(this, nullptr, nullptr, nullptr);
}
