#include "operations/PrinterThread.h"

PrinterThread::PrinterThread(QObject* parent)
    : QThread(parent)
{
}

PrinterThread::~PrinterThread()
{
    quit();
    wait();
}

void PrinterThread::run()
{
    exec();
}
