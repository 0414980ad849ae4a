#ifndef LIRUNDA_TESTS_REALISTICPAGES_H
#define LIRUNDA_TESTS_REALISTICPAGES_H

#include <QSizeF>

class QPainter;

// Pages that look like what the service delivers, painted onto a PDF
// writer's painter (points, origin top left). Everything is made from fixed
// seeds, so each page comes out the same every time.
namespace testsupport {

// A typeset article: a title, two justified columns of running text in a
// serif face with sans headings, a code listing and footnotes; several
// thousand glyphs in embedded font subsets.
void paintArticle(QPainter& painter, const QSizeF& size);

// A vector drawing such as a plotting library makes: a grid, many long
// polylines, filled translucent areas, contour-like curves, a few thousand
// markers, gradients and axis labels.
void paintDrawing(QPainter& painter, const QSizeF& size);

// A magazine page: text in columns, a chart, and two photographs that the
// writer stores as JPEG.
void paintMixed(QPainter& painter, const QSizeF& size);

} // namespace testsupport

#endif
