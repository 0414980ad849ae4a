#ifndef LIRUNDA_OPERATIONS_STANDARDPRINTPERFORMER_H
#define LIRUNDA_OPERATIONS_STANDARDPRINTPERFORMER_H

#include "operations/AbstractPrintPerformer.h"
#include "operations/PrinterWrapper.h"

#include <QSharedPointer>

#include <functional>

class QPainter;
class QPrinter;

// Prints page images on a Qt printer: each image fills the printable area
// of its own page, turned upright when it is wider than high. The printer is
// shared with whoever chose it and with clones. Moved to a job's printer
// thread, the back end does all its work there, its wrapper with it (a child
// of its own); a document reaches the printer only when it ended well (see
// PrinterWrapper). A page is drawn in bands, so that an interruption of the
// printer thread stops it within the page.
class StandardPrintPerformer : public AbstractPrintPerformer
{
    Q_OBJECT

public:
    // Page images are asked for at the page's size fitted into this box.
    static constexpr double maxImageWidth = 1300.0;
    static constexpr double maxImageHeight = 2000.0;

    StandardPrintPerformer(const QSharedPointer<QPrinter>& printer, QObject* parent = nullptr);

    QString printerName() const override;
    AbstractPrintPerformer* clone() const override;
    QSizeF getDeviceSize() const override;
    bool isMono() const override;
    void deepMoveToThread(QThread* thread) override;

    QSharedPointer<QPrinter> printer() const { return wrapper->printer(); }

    // Draws the image at the painter's origin in bands of rows (turned grey
    // on the way when asked), asking stop() before each band; false when it
    // stopped before the last one. Bands overlap by a row, so that no seam
    // shows between them.
    static bool drawInBands(QPainter* painter, const QImage& image, bool grayscale,
                            const std::function<bool()>& stop);
    // Rows of one band.
    static const int bandRows = 128;

public slots:
    void begin(const QString& documentFileName, const QString& documentTitle) override;
    void printImage(const QByteArray& page, const QImage& image) override;
    void abort() override;
    void end() override;
    void returnToMainThread() override;

private:
    static bool abandoned();

    PrinterWrapper* wrapper;
    bool firstPage = true;
};

#endif
