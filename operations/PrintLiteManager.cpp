#include "operations/PrintLiteManager.h"

#include "operations/PrintTask.h"

PrintLiteManager::PrintLiteManager(QObject* parent)
    : QObject(parent)
{
}

void PrintLiteManager::enqueue(PrintTask* task)
{
    if (!task)
        return;
    if (current)
        queue.enqueue(task);
    else
        start(task);
}

void PrintLiteManager::start(PrintTask* task)
{
    current = task;
    connect(task, &QObject::destroyed, this, &PrintLiteManager::tryStartNext);
    task->start();
}

void PrintLiteManager::tryStartNext()
{
    // The destroyed() signal comes before the guarded pointer lets go.
    if (queue.isEmpty() || (current && current != sender()))
        return;
    current.clear();
    while (!queue.isEmpty()) {
        const QPointer<PrintTask> next = queue.dequeue();
        if (next) {
            start(next);
            return;
        }
    }
}
