#ifndef LIRUNDA_OPERATIONS_PRINTLITEMANAGER_H
#define LIRUNDA_OPERATIONS_PRINTLITEMANAGER_H

#include <QObject>
#include <QPointer>
#include <QQueue>

class PrintTask;

// Runs print jobs one at a time: the next queued job starts once the
// previous task object has been deleted. Jobs deleted while they wait are
// skipped.
class PrintLiteManager : public QObject
{
    Q_OBJECT

public:
    explicit PrintLiteManager(QObject* parent = nullptr);

    void enqueue(PrintTask* task);

protected slots:
    void start(PrintTask* task);
    void tryStartNext();

private:
    QQueue<QPointer<PrintTask>> queue;
    QPointer<PrintTask> current;
};

#endif
