#ifndef LIRUNDA_OPERATIONS_COPYTASKPRIVATE_H
#define LIRUNDA_OPERATIONS_COPYTASKPRIVATE_H

#include <QList>
#include <QListIterator>
#include <QString>

#include <memory>

class CopyTask;
class CopyTaskOutput;
class QFinalState;
class QState;
class QStateMachine;

// The data of one copy job and its state machine (built by CopyTask). The
// output is shared with the pool calls that write it, so that it outlives
// the task while an append or the final close still runs.
class CopyTaskPrivate
{
public:
    CopyTaskPrivate(const QList<int>& pages, const QString& fileName, CopyTask* task);
    ~CopyTaskPrivate();

    // Pages asked for that are not in the file (so far).
    QList<int> missingPages() const;

    std::shared_ptr<CopyTaskOutput> outputDocument;
    QList<int> pages;
    int donePages = 0;
    QListIterator<int> pageIterator;
    QString fileName;
    bool closeFailed = false;

    QStateMachine* machine = nullptr;
    QState* mainState = nullptr;
    QState* waitingState = nullptr;
    QState* checkPermissionState = nullptr;
    QState* queryPageState = nullptr;
    QState* savePageState = nullptr;
    QState* closeOutputState = nullptr;
    QFinalState* abortedState = nullptr;
    QFinalState* documentErrorState = nullptr;
    QFinalState* queryErrorState = nullptr;
    QFinalState* saveErrorState = nullptr;
    QFinalState* successState = nullptr;
};

#endif
