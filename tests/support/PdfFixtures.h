#ifndef LIRUNDA_TESTS_PDFFIXTURES_H
#define LIRUNDA_TESTS_PDFFIXTURES_H

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace testsupport {

// What the page shows: lines of text, or a full-page photograph-like
// picture (noise over a colour gradient, which compresses badly); or, as
// real pages look (RealisticPages.h), a typeset article, a vector drawing,
// or a mixed page with text, vector art and JPEG photographs.
enum class PdfContent { Text, Image, Article, Drawing, Mixed };

// One page as a test needs it. The box is written exactly as given, so odd
// sizes, an offset corner and a zero size are possible.
struct PdfPageDescription
{
    QSizeF size = QSizeF(595, 842); // points, without the rotation
    QPointF origin;                 // lower left corner of the page's box
    int rotation = 0;               // the page's /Rotate
    PdfContent content = PdfContent::Text;
    QString label = QStringLiteral("Page"); // the first line of a text page
    QString version;                // header version such as "1.6"; empty keeps the writer's
};

// A one-page PDF made with QPdfWriter/QPainter and finished with qpdf
// (box, rotation, version).
QByteArray onePagePdf(const PdfPageDescription& description = PdfPageDescription());

// Page 1 as poppler itself renders it at dpi, smoothed (as our kit renders
// colour) or not (as it renders one bit), in Format_RGB32.
QImage referencePageImage(const QByteArray& pdf, double dpi, bool smooth);

// The text of every page of a PDF, in order; empty when it does not open.
QStringList pdfPageTexts(const QByteArray& pdf);

} // namespace testsupport

#endif
