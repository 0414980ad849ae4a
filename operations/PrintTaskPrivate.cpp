#include "operations/PrintTaskPrivate.h"

#include "operations/PrintTask.h"

#include <QStateMachine>

PrintTaskPrivate::PrintTaskPrivate(const QList<int>& pages, AbstractPrintPerformer* performer, PrintTask* task)
    : pages(pages)
    , pageIterator(this->pages)
    , performer(performer)
    , machine(new QStateMachine(task))
{
    if (performer) {
        printerName = performer->printerName();
        mono = performer->isMono();
    }
    machine->setGlobalRestorePolicy(QState::DontRestoreProperties);
}

PrintTaskPrivate::~PrintTaskPrivate()
{
    delete machine;
}
