#ifndef LIRUNDA_OPERATIONS_PRINTERTHREAD_H
#define LIRUNDA_OPERATIONS_PRINTERTHREAD_H

#include <QThread>

// The thread a print job offers its back end: it only runs an event loop.
class PrinterThread : public QThread
{
    Q_OBJECT

public:
    explicit PrinterThread(QObject* parent = nullptr);
    // Quits the event loop and waits for it, so that the object never goes
    // while its thread runs.
    ~PrinterThread() override;

protected:
    void run() override;
};

#endif
