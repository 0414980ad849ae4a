#include "operations/StandardPrintPerformer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>
#include <QThread>
#include <QTransform>

StandardPrintPerformer::StandardPrintPerformer(const QSharedPointer<QPrinter>& printer, QObject* parent)
    : AbstractPrintPerformer(parent)
    , wrapper(printer)
{
}

QString StandardPrintPerformer::printerName() const
{
    return wrapper.printer()->printerName();
}

AbstractPrintPerformer* StandardPrintPerformer::clone() const
{
    return new StandardPrintPerformer(wrapper.printer(), nullptr);
}

QSizeF StandardPrintPerformer::getDeviceSize() const
{
    QSizeF size = wrapper.pageRect(QPrinter::DevicePixel).size();
    size.scale(maxImageWidth, maxImageHeight, Qt::KeepAspectRatio);
    return size;
}

bool StandardPrintPerformer::isMono() const
{
    return wrapper.printer()->colorMode() == QPrinter::GrayScale;
}

void StandardPrintPerformer::deepMoveToThread(QThread* thread)
{
    wrapper.deepMoveToThread(thread);
}

void StandardPrintPerformer::begin(const QString& documentFileName, const QString& documentTitle)
{
    Q_UNUSED(documentFileName)
    firstPage = true;
    wrapper.setDocName(documentTitle);
    if (wrapper.begin(wrapper.printer().data()))
        emit began();
    else
        emit error(tr("Cannot start printing."));
}

void StandardPrintPerformer::printImage(const QByteArray& page, const QImage& image)
{
    Q_UNUSED(page)
    if (wrapper.printerState() != QPrinter::Active) {
        emit error(tr("Printer is not active."));
        return;
    }
    if (firstPage)
        firstPage = false;
    else
        wrapper.newPage();

    QPainter* painter = wrapper.painter().data();
    QImage upright = image;
    if (upright.width() > upright.height()) {
        // Landscape pages are turned clockwise onto the portrait sheet.
        painter->setWindow(0, 0, upright.height(), upright.width());
        QTransform turn;
        turn.translate(upright.height(), 0);
        turn.rotate(90);
        upright = upright.transformed(turn, Qt::FastTransformation);
    } else {
        painter->setWindow(0, 0, upright.width(), upright.height());
    }
    painter->drawImage(QPointF(0, 0), upright, upright.rect(), Qt::MonoOnly | Qt::ThresholdDither);
    emit printed();
}

void StandardPrintPerformer::abort()
{
    if (!wrapper.abort() && wrapper.painter()->isActive())
        wrapper.end();
}

void StandardPrintPerformer::end()
{
    if (!wrapper.end())
        emit error(tr("Cannot send document to the printer."));
}

void StandardPrintPerformer::returnToMainThread()
{
    moveToThread(QCoreApplication::instance()->thread());
    emit moved();
}
