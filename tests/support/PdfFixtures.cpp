#include "PdfFixtures.h"

#include "RealisticPages.h"

#include <poppler-qt5.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <memory>

namespace testsupport {

namespace {

void paintText(QPainter& painter, const QSizeF& size, const QString& label)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(qMax(4.0, size.height() / 30));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    qreal y = metrics.ascent() + size.height() / 30;
    painter.drawText(QPointF(size.width() / 12, y), label);
    font.setPointSizeF(qMax(2.0, size.height() / 84));
    painter.setFont(font);
    const qreal line = QFontMetricsF(font).lineSpacing();
    const QString body = QStringLiteral(
        "Reading room copy: every line of this page is plain running text set in one face, with "
        "numbers 0123456789 and signs (+-*/=%) so that glyph rendering dominates the work.");
    for (y += 2 * line; y < size.height() - line; y += line)
        painter.drawText(QPointF(size.width() / 12, y), body);
    painter.drawRect(QRectF(QPointF(2, 2), size - QSizeF(4, 4)));
}

void paintImage(QPainter& painter, const QSizeF& size)
{
    QImage picture(1240, 1754, QImage::Format_RGB32);
    QRandomGenerator noise(42);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int grain = int(noise.bounded(48));
            row[x] = qRgb((x * 200 / picture.width() + grain) & 0xFF, (y * 200 / picture.height() + grain) & 0xFF,
                          (160 + grain) & 0xFF);
        }
    }
    painter.drawImage(QRectF(QPointF(0, 0), size), picture);
}

QPDFObjectHandle box(const QPointF& origin, const QSizeF& size)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
        origin.x(), origin.y(), origin.x() + size.width(), origin.y() + size.height()));
}

} // namespace

QByteArray onePagePdf(const PdfPageDescription& description)
{
    // The writer cannot make an empty page; the box is set exactly afterwards.
    const QSizeF drawSize(qMax(description.size.width(), 1.0), qMax(description.size.height(), 1.0));
    QByteArray drawn;
    {
        QBuffer buffer(&drawn);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(drawSize, QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        switch (description.content) {
        case PdfContent::Text:
            paintText(painter, drawSize, description.label);
            break;
        case PdfContent::Image:
            paintImage(painter, drawSize);
            break;
        case PdfContent::Article:
            paintArticle(painter, drawSize);
            break;
        case PdfContent::Drawing:
            paintDrawing(painter, drawSize);
            break;
        case PdfContent::Mixed:
            paintMixed(painter, drawSize);
            break;
        }
    }

    QPDF pdf;
    pdf.processMemoryFile("fixture", drawn.constData(), std::size_t(drawn.size()));
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    page.replaceKey("/MediaBox", box(description.origin, description.size));
    page.removeKey("/CropBox");
    if (description.rotation != 0)
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(description.rotation));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    if (!description.version.isEmpty())
        writer.forcePDFVersion(description.version.toStdString());
    writer.write();
    const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(written->getBuffer()), int(written->getSize()));
}

QImage referencePageImage(const QByteArray& pdf, double dpi, bool smooth)
{
    const std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(pdf));
    if (!document || document->numPages() < 1)
        return QImage();
    document->setRenderHint(Poppler::Document::Antialiasing, smooth);
    document->setRenderHint(Poppler::Document::TextAntialiasing, smooth);
    const std::unique_ptr<Poppler::Page> first(document->page(0));
    return first->renderToImage(dpi, dpi).convertToFormat(QImage::Format_RGB32);
}

QStringList pdfPageTexts(const QByteArray& pdf)
{
    QStringList texts;
    const std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(pdf));
    for (int i = 0; document && i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page(document->page(i));
        texts.append(page->text(QRectF()));
    }
    return texts;
}

} // namespace testsupport
