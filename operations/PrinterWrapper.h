#ifndef LIRUNDA_OPERATIONS_PRINTERWRAPPER_H
#define LIRUNDA_OPERATIONS_PRINTERWRAPPER_H

#include <QObject>
#include <QPrinter>
#include <QRect>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

#include <memory>

class QPainter;
class QPdfWriter;
class QFile;
class QThread;

// The printer and its painter behind one object whose calls can run in
// another thread: each call has a signal connected to its slot by a blocking
// queued connection, so that a caller in another thread than the wrapper's
// waits for the slot to run where the wrapper lives; results come back
// through pointer arguments (a queued call copies its arguments, so a
// reference could not carry them). In its own thread, and outside thread
// mode, every call runs the slot directly.
//
// The painter never draws on the chosen printer itself: ending a painter on
// a printer sends what was drawn, and that cannot be taken back. Each
// document is drawn into a PDF of our own (the spool) with the printer's page
// layout and resolution, and only a document that ended well is handed on:
// to the printer's queue (as one job of the printing system), or, when the
// printer prints to a file, into that file. An aborted document is thrown
// away. Later documents of the same wrapper printed to the same file are
// added to it, so that every page printed into it stays there.
class PrinterWrapper : public QObject
{
    Q_OBJECT

public:
    explicit PrinterWrapper(const QSharedPointer<QPrinter>& printer, QObject* parent = nullptr);
    ~PrinterWrapper() override;

    // Active while a document is open, Idle before and after, Aborted after
    // abort(), Error when the document could not be started or sent.
    QPrinter::PrinterState printerState();
    QRectF pageRect(QPrinter::Unit unit) const;
    QRect viewport() const;
    void newPage();
    // Throws the open document away; nothing of it reaches the printer.
    bool abort();
    void setDocName(const QString& name);
    // Opens a document and begins the painter on it.
    bool begin();
    // Ends the painter and hands the document on; false with the reason
    // when it was not taken.
    bool end(QString* reason = nullptr);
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
    void beginSignal(bool* result);
    void endSignal(QString* reason, bool* result);
    void recreatePrinterInThreadSignal();

private slots:
    void getPrinterStateSlot(QPrinter::PrinterState* state);
    void getPageRectSlot(QPrinter::Unit unit, QRectF* rect) const;
    void getViewportSlot(QRect* rect) const;
    void newPageSlot();
    void abortSlot(bool* result);
    void setDocNameSlot(const QString& name);
    void beginSlot(bool* result);
    void endSlot(QString* reason, bool* result);
    void recreatePrinterInThreadSlot();

private:
    // Whether a call has to cross to the wrapper's thread.
    bool crossesThreads() const;

    // The spool (PrinterWrapperSpool.cpp).
    bool openSpool();
    void discardSpool();
    bool closeSpool(QString* reason);
    bool deliverToFile(const QString& target, QString* reason);
    // The queue (PrinterWrapperQueue.cpp).
    bool deliverToQueue(QString* reason);

    QSharedPointer<QPrinter> m_printer;
    QSharedPointer<QPainter> m_painter;
    // The open document, a file without a name; linkable: one that can be
    // given a name (see PrinterWrapperSpool.cpp).
    std::unique_ptr<QFile> m_spoolFile;
    bool m_spoolLinkable = false;
    std::unique_ptr<QPdfWriter> m_spoolWriter;
    QPrinter::PrinterState m_state = QPrinter::Idle;
    // Pages of the open document.
    int m_spoolPages = 0;
    // The file an earlier document of this wrapper was printed into, and the
    // pages it holds.
    QString m_writtenFile;
    int m_writtenPages = 0;
    bool threadMode = false;
    bool recreated = false;
};

Q_DECLARE_METATYPE(QPrinter::PrinterState*)
Q_DECLARE_METATYPE(QPrinter::Unit)
Q_DECLARE_METATYPE(QRectF*)
Q_DECLARE_METATYPE(QRect*)
Q_DECLARE_METATYPE(bool*)
Q_DECLARE_METATYPE(QString*)

#endif
