#ifndef LIRUNDA_OPERATIONS_PRINTERWRAPPER_H
#define LIRUNDA_OPERATIONS_PRINTERWRAPPER_H

#include <QObject>
#include <QPrinter>
#include <QRect>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

class QPaintDevice;
class QPainter;
class QThread;

// The printer and its painter behind one object whose calls can run in
// another thread: each call has a signal connected to its slot by a blocking
// queued connection, so that in thread mode the caller waits for the slot to
// run where the wrapper lives; results come back through pointer arguments
// (a queued call copies its arguments, so a reference could not carry them).
// Thread mode is never switched on; every call then runs the slot directly.
class PrinterWrapper : public QObject
{
    Q_OBJECT

public:
    explicit PrinterWrapper(const QSharedPointer<QPrinter>& printer, QObject* parent = nullptr);
    ~PrinterWrapper() override;

    QPrinter::PrinterState printerState();
    QRectF pageRect(QPrinter::Unit unit) const;
    QRect viewport() const;
    void newPage();
    bool abort();
    void setDocName(const QString& name);
    bool begin(QPaintDevice* device);
    bool end();
    void recreatePrinterInThread();

    void deepMoveToThread(QThread* thread);

    QSharedPointer<QPrinter> printer() const { return m_printer; }
    QSharedPointer<QPainter> painter() const { return m_painter; }

signals:
    void getPrinterStateSignal(QPrinter::PrinterState* state);
    void getPageRectSignal(QPrinter::Unit unit, QRectF* rect);
    void getViewportSignal(QRect* rect);
    void newPageSignal();
    void abortSignal(bool* result);
    void setDocNameSignal(const QString& name);
    void beginSignal(QPaintDevice* device, bool* result);
    void endSignal(bool* result);
    void recreatePrinterInThreadSignal();

private slots:
    void getPrinterStateSlot(QPrinter::PrinterState* state);
    void getPageRectSlot(QPrinter::Unit unit, QRectF* rect) const;
    void getViewportSlot(QRect* rect) const;
    void newPageSlot();
    void abortSlot(bool* result);
    void setDocNameSlot(const QString& name);
    void beginSlot(QPaintDevice* device, bool* result);
    void endSlot(bool* result);
    void recreatePrinterInThreadSlot();

private:
    QSharedPointer<QPrinter> m_printer;
    QSharedPointer<QPainter> m_painter;
    bool threadMode = false;
    bool recreated = false;
};

Q_DECLARE_METATYPE(QPrinter::PrinterState*)
Q_DECLARE_METATYPE(QPrinter::Unit)
Q_DECLARE_METATYPE(QRectF*)
Q_DECLARE_METATYPE(QRect*)
Q_DECLARE_METATYPE(bool*)
Q_DECLARE_METATYPE(QPaintDevice*)

#endif
