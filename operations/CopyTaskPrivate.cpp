/*
 * Sets up a copy job's data and machine, and works out which requested pages the output still
 * lacks.
 */
#include "operations/CopyTaskPrivate.h"

#include "operations/CopyTask.h"
#include "operations/CopyTaskOutput.h"

#include <QStateMachine>

CopyTaskPrivate::CopyTaskPrivate(const QList<int>& pages, const QString& fileName, CopyTask* task)
    : pages(pages)
    , pageIterator(this->pages)
    , fileName(fileName)
    , machine(new QStateMachine(task))
{
    machine->setGlobalRestorePolicy(QState::DontRestoreProperties);
}

CopyTaskPrivate::~CopyTaskPrivate()
{
    delete machine;
}

QList<int> CopyTaskPrivate::missingPages() const
{
    QList<int> missing = pages;
    const QList<int> appended = outputDocument ? outputDocument->appendedPages() : QList<int>();
    // One entry goes per appended page: asked for 2, 2, 5 with 2 and 5 appended, one 2 stays
    // missing.
    for (int page : appended)
        missing.removeOne(page);
    return missing;
}
