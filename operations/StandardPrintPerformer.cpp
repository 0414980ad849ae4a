#include "operations/StandardPrintPerformer.h"

#include "operations/PrinterThread.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>
#include <QThread>

StandardPrintPerformer::StandardPrintPerformer(const QSharedPointer<QPrinter>& printer, QObject* parent)
    : AbstractPrintPerformer(parent)
    , wrapper(new PrinterWrapper(printer, this))
{
}

QString StandardPrintPerformer::printerName() const
{
    return wrapper->printer()->printerName();
}

AbstractPrintPerformer* StandardPrintPerformer::clone() const
{
    return new StandardPrintPerformer(wrapper->printer(), nullptr);
}

QSizeF StandardPrintPerformer::getDeviceSize() const
{
    QSizeF size = wrapper->pageRect(QPrinter::DevicePixel).size();
    size.scale(maxImageWidth, maxImageHeight, Qt::KeepAspectRatio);
    return size;
}

bool StandardPrintPerformer::isMono() const
{
    return wrapper->printer()->colorMode() == QPrinter::GrayScale;
}

// The whole back end goes, so that its slots (drawing, writing and sending
// the document) run in the thread; the job talks to it by queued signals.
// The wrapper, its child, goes with it.
void StandardPrintPerformer::deepMoveToThread(QThread* thread)
{
    wrapper->deepMoveToThread(thread);
    moveToThread(thread);
}

bool StandardPrintPerformer::abandoned()
{
    // Set by a job that gives up its thread (aborted, or closed with the
    // program): what is still queued for the document is of no use.
    return PrinterThread::isInterrupted();
}

bool StandardPrintPerformer::drawInBands(QPainter* painter, const QImage& image, bool grayscale,
                                         const std::function<bool()>& stop)
{
    const int width = image.width();
    const int height = image.height();
    for (int top = 0; top < height; top += bandRows) {
        if (stop())
            return false;
        const int rows = qMin(bandRows + 1, height - top);
        QImage band = image.copy(0, top, width, rows);
        // A black-and-white printer gets no colour (Qt's own printing turns
        // images grey for it the same way).
        if (grayscale)
            band = band.convertToFormat(QImage::Format_Grayscale8);
        painter->drawImage(QPointF(0, top), band, band.rect(), Qt::MonoOnly | Qt::ThresholdDither);
    }
    return true;
}

void StandardPrintPerformer::begin(const QString& documentFileName, const QString& documentTitle)
{
    Q_UNUSED(documentFileName)
    if (abandoned())
        return;
    firstPage = true;
    wrapper->setDocName(documentTitle);
    if (wrapper->begin())
        emit began();
    else
        emit error(tr("Cannot start printing."));
}

void StandardPrintPerformer::printImage(const QByteArray& page, const QImage& image)
{
    Q_UNUSED(page)
    if (abandoned())
        return;
    if (wrapper->printerState() != QPrinter::Active) {
        emit error(tr("Printer is not active."));
        return;
    }
    // Drawing cannot fail once the document is open: the page is taken now,
    // and on the printer thread the job fetches the next page while this one
    // is drawn.
    emit printed();
    if (firstPage)
        firstPage = false;
    else
        wrapper->newPage();

    QPainter* painter = wrapper->painter().data();
    const bool grayscale = wrapper->printer()->colorMode() == QPrinter::GrayScale && !image.isGrayscale();
    painter->resetTransform();
    if (image.width() > image.height()) {
        // Landscape pages are turned clockwise onto the portrait sheet.
        painter->setWindow(0, 0, image.height(), image.width());
        painter->translate(image.height(), 0);
        painter->rotate(90);
    } else {
        painter->setWindow(0, 0, image.width(), image.height());
    }
    drawInBands(painter, image, grayscale, &StandardPrintPerformer::abandoned);
}

// The document is thrown away. Ending the painter instead would send what
// was drawn so far.
void StandardPrintPerformer::abort()
{
    wrapper->abort();
}

void StandardPrintPerformer::end()
{
    QString reason;
    if (wrapper->end(&reason))
        return;
    if (!abandoned())
        qWarning("Printing: the document was not sent: %s", qPrintable(reason));
    emit error(tr("Cannot send document to the printer."));
}

// Where it lives: a job calls it once its printer thread has ended and the
// back end is home again (a call that moved it from the printer thread and
// then went on there would leave it to its owner while still in use).
void StandardPrintPerformer::returnToMainThread()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        moveToThread(application->thread());
    emit moved();
}
