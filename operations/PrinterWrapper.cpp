#include "operations/PrinterWrapper.h"

#include <QPainter>
#include <QPdfWriter>
#include <QFile>
#include <QThread>

PrinterWrapper::PrinterWrapper(const QSharedPointer<QPrinter>& printer, QObject* parent)
    : QObject(parent)
    , m_printer(printer)
    , m_painter(new QPainter)
{
    qRegisterMetaType<QPrinter::PrinterState*>();
    qRegisterMetaType<QPrinter::Unit>();
    qRegisterMetaType<QRectF*>();
    qRegisterMetaType<QRect*>();
    qRegisterMetaType<bool*>();
    qRegisterMetaType<QString*>();

    const auto blocking = Qt::BlockingQueuedConnection;
    connect(this, &PrinterWrapper::getPrinterStateSignal, this, &PrinterWrapper::getPrinterStateSlot, blocking);
    connect(this, &PrinterWrapper::getPageRectSignal, this, &PrinterWrapper::getPageRectSlot, blocking);
    connect(this, &PrinterWrapper::getViewportSignal, this, &PrinterWrapper::getViewportSlot, blocking);
    connect(this, &PrinterWrapper::newPageSignal, this, &PrinterWrapper::newPageSlot, blocking);
    connect(this, &PrinterWrapper::abortSignal, this, &PrinterWrapper::abortSlot, blocking);
    connect(this, &PrinterWrapper::setDocNameSignal, this, &PrinterWrapper::setDocNameSlot, blocking);
    connect(this, &PrinterWrapper::beginSignal, this, &PrinterWrapper::beginSlot, blocking);
    connect(this, &PrinterWrapper::endSignal, this, &PrinterWrapper::endSlot, blocking);
    connect(this, &PrinterWrapper::recreatePrinterInThreadSignal, this, &PrinterWrapper::recreatePrinterInThreadSlot,
            blocking);
}

PrinterWrapper::~PrinterWrapper()
{
    // A document still open is one nobody finished: it goes nowhere.
    discardSpool();
}

bool PrinterWrapper::crossesThreads() const
{
    return threadMode && QThread::currentThread() != thread();
}

QPrinter::PrinterState PrinterWrapper::printerState()
{
    QPrinter::PrinterState state = QPrinter::Error;
    if (crossesThreads())
        emit getPrinterStateSignal(&state);
    else
        getPrinterStateSlot(&state);
    return state;
}

QRectF PrinterWrapper::pageRect(QPrinter::Unit unit) const
{
    QRectF rect;
    if (crossesThreads())
        emit const_cast<PrinterWrapper*>(this)->getPageRectSignal(unit, &rect);
    else
        getPageRectSlot(unit, &rect);
    return rect;
}

QRect PrinterWrapper::viewport() const
{
    QRect rect;
    if (crossesThreads())
        emit const_cast<PrinterWrapper*>(this)->getViewportSignal(&rect);
    else
        getViewportSlot(&rect);
    return rect;
}

void PrinterWrapper::newPage()
{
    if (crossesThreads())
        emit newPageSignal();
    else
        newPageSlot();
}

bool PrinterWrapper::abort()
{
    bool result = false;
    if (crossesThreads())
        emit abortSignal(&result);
    else
        abortSlot(&result);
    return result;
}

void PrinterWrapper::setDocName(const QString& name)
{
    if (crossesThreads())
        emit setDocNameSignal(name);
    else
        setDocNameSlot(name);
}

bool PrinterWrapper::begin()
{
    bool result = false;
    if (crossesThreads())
        emit beginSignal(&result);
    else
        beginSlot(&result);
    return result;
}

bool PrinterWrapper::end(QString* reason)
{
    bool result = false;
    QString why;
    if (crossesThreads())
        emit endSignal(&why, &result);
    else
        endSlot(&why, &result);
    if (reason)
        *reason = why;
    return result;
}

void PrinterWrapper::recreatePrinterInThread()
{
    // The blocking connection returns once the slot has run.
    if (crossesThreads())
        emit recreatePrinterInThreadSignal();
    else
        recreatePrinterInThreadSlot();
}

// Thread mode: the wrapper, its painter and its documents work in the
// given thread from now on, so that drawing, writing the spool and sending it
// keep off the caller's thread. A wrapper owned by its back end goes along
// when the back end moves.
void PrinterWrapper::deepMoveToThread(QThread* thread)
{
    threadMode = true;
    if (!parent())
        moveToThread(thread);
}

void PrinterWrapper::getPrinterStateSlot(QPrinter::PrinterState* state)
{
    *state = m_state;
}

void PrinterWrapper::getPageRectSlot(QPrinter::Unit unit, QRectF* rect) const
{
    *rect = m_printer->pageRect(unit);
}

void PrinterWrapper::getViewportSlot(QRect* rect) const
{
    *rect = m_painter->viewport();
}

void PrinterWrapper::newPageSlot()
{
    if (m_spoolWriter && m_spoolWriter->newPage())
        ++m_spoolPages;
}

void PrinterWrapper::abortSlot(bool* result)
{
    discardSpool();
    m_state = QPrinter::Aborted;
    *result = true;
}

void PrinterWrapper::setDocNameSlot(const QString& name)
{
    m_printer->setDocName(name);
}

void PrinterWrapper::beginSlot(bool* result)
{
    *result = openSpool();
    m_state = *result ? QPrinter::Active : QPrinter::Error;
}

void PrinterWrapper::endSlot(QString* reason, bool* result)
{
    *result = closeSpool(reason);
    m_state = *result ? QPrinter::Idle : QPrinter::Error;
}

void PrinterWrapper::recreatePrinterInThreadSlot()
{
    const QPrinter& old = *m_printer;
    QSharedPointer<QPrinter> printer(new QPrinter(QPrinter::HighResolution));
    printer->setPageSize(old.pageLayout().pageSize());
    printer->setPageOrientation(old.pageLayout().orientation());
    printer->setCollateCopies(old.collateCopies());
    printer->setColorMode(old.colorMode());
    printer->setOutputFileName(old.outputFileName());
    printer->setOutputFormat(old.outputFormat());
    printer->setFromTo(old.fromPage(), old.toPage());
    printer->setFullPage(old.fullPage());
    printer->setPageMargins(old.pageLayout().margins(QPageLayout::Millimeter), QPageLayout::Millimeter);
    printer->setPageOrder(old.pageOrder());
    printer->setPaperSource(old.paperSource());
    printer->setPrintProgram(old.printProgram());
    printer->setPrintRange(old.printRange());
    printer->setPrinterName(old.printerName());
    printer->setResolution(old.resolution());
    printer->setCopyCount(old.copyCount());
    printer->setCreator(old.creator());
    printer->setDocName(old.docName());
    printer->setDuplex(old.duplex());
    printer->setFontEmbeddingEnabled(old.fontEmbeddingEnabled());
    // Set last: the printer name may have brought its own page size.
    printer->setPageSize(old.pageLayout().pageSize());

    // The painter draws on documents of our own, never on the printer (see
    // the class comment); an open document stays as it is.
    m_printer = printer;
    recreated = true;
}
