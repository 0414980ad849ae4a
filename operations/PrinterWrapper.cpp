#include "operations/PrinterWrapper.h"

#include <QPainter>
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
    qRegisterMetaType<QPaintDevice*>();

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

PrinterWrapper::~PrinterWrapper() = default;

QPrinter::PrinterState PrinterWrapper::printerState()
{
    QPrinter::PrinterState state = QPrinter::Error;
    if (threadMode)
        emit getPrinterStateSignal(&state);
    else
        getPrinterStateSlot(&state);
    return state;
}

QRectF PrinterWrapper::pageRect(QPrinter::Unit unit) const
{
    QRectF rect;
    if (threadMode)
        emit const_cast<PrinterWrapper*>(this)->getPageRectSignal(unit, &rect);
    else
        getPageRectSlot(unit, &rect);
    return rect;
}

QRect PrinterWrapper::viewport() const
{
    QRect rect;
    if (threadMode)
        emit const_cast<PrinterWrapper*>(this)->getViewportSignal(&rect);
    else
        getViewportSlot(&rect);
    return rect;
}

void PrinterWrapper::newPage()
{
    if (threadMode)
        emit newPageSignal();
    else
        newPageSlot();
}

bool PrinterWrapper::abort()
{
    bool result = false;
    if (threadMode)
        emit abortSignal(&result);
    else
        abortSlot(&result);
    return result;
}

void PrinterWrapper::setDocName(const QString& name)
{
    if (threadMode)
        emit setDocNameSignal(name);
    else
        setDocNameSlot(name);
}

// The painter begins and ends where the caller is, also in thread mode.
bool PrinterWrapper::begin(QPaintDevice* device)
{
    bool result = false;
    beginSlot(device, &result);
    return result;
}

bool PrinterWrapper::end()
{
    bool result = false;
    endSlot(&result);
    return result;
}

void PrinterWrapper::recreatePrinterInThread()
{
    // The blocking connection returns once the slot has run.
    if (threadMode)
        emit recreatePrinterInThreadSignal();
    else
        recreatePrinterInThreadSlot();
}

void PrinterWrapper::deepMoveToThread(QThread* thread)
{
    if (threadMode)
        moveToThread(thread);
}

void PrinterWrapper::getPrinterStateSlot(QPrinter::PrinterState* state)
{
    *state = m_printer->printerState();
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
    m_printer->newPage();
}

void PrinterWrapper::abortSlot(bool* result)
{
    *result = m_printer->abort();
}

void PrinterWrapper::setDocNameSlot(const QString& name)
{
    m_printer->setDocName(name);
}

void PrinterWrapper::beginSlot(QPaintDevice* device, bool* result)
{
    *result = m_painter->begin(device);
}

void PrinterWrapper::endSlot(bool* result)
{
    *result = m_painter->end();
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

    m_printer = printer;
    m_painter.reset(new QPainter);
    m_painter->begin(m_printer.data());
    recreated = true;
}
