#ifndef LIRUNDA_OPERATIONS_LONGTIMEOPERATIONITEM_H
#define LIRUNDA_OPERATIONS_LONGTIMEOPERATIONITEM_H

#include <QDateTime>
#include <QObject>
#include <QString>

// The model of one long-running operation (a print, copy, download or order,
// or one step of an order): its task reports through the slots, the
// operations panel follows the signals. An operation counts as failed until
// its task reports success. Once it has stopped (finished or aborted) the
// item still takes changes but announces none of them.
class LongTimeOperationItem : public QObject
{
    Q_OBJECT

public:
    enum TaskType { Print = 0, Copy = 1, Download = 2, Order = 3 };
    Q_ENUM(TaskType)

    LongTimeOperationItem(TaskType type, QString title, QObject* parent = nullptr);

    static QString expandTaskType(TaskType type);

    QDateTime creationTime() const { return m_creationTime; }
    TaskType taskType() const { return m_type; }
    QString documentTitle() const { return m_title; }
    QString taskStatus() const { return m_status; }
    bool isCriticalTaskStatus() const { return m_critical; }
    quint32 taskProgress() const { return m_progress; }
    quint32 taskProgressMaximum() const { return m_progressMaximum; }
    QString taskInfo() const { return m_info; }
    bool isStopped() const { return m_stopped; }
    bool isFailed() const { return m_failed; }

    void setDocumentTitle(QString title);
    void setProgressMaximumValue(unsigned int maximum);

public slots:
    void setProgressCurrentValue(quint32 curValue);
    void setTaskStatus(QString status);
    void setCriticalTaskStatus(QString status);
    void setTaskInfo(QString info);
    void abortOperation();
    void finishOperation();
    void setTaskSuccessfulFinished();

signals:
    void progressChanged(int i);
    void statusChanged(QString status);
    void infoChanged(QString info);
    void finished();
    void aborted();

private:
    // Stops the item once: announces the end, then cuts every connection
    // that leaves the item.
    void stop(void (LongTimeOperationItem::*announce)());

    QDateTime m_creationTime;
    TaskType m_type;
    QString m_title;
    QString m_status;
    quint32 m_progress = 0;
    quint32 m_progressMaximum = 0;
    QString m_info;
    bool m_stopped = false;
    bool m_failed = true;
    bool m_critical = false;
};

#endif
