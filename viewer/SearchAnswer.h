#ifndef LIRUNDA_VIEWER_SEARCHANSWER_H
#define LIRUNDA_VIEWER_SEARCHANSWER_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QRectF>
#include <QStringList>

// The pages a text search found, ascending, each with its snippets in the
// order of the service's answer. Snippets may carry markup.
typedef QMap<unsigned int, QStringList> SearchResult;
Q_DECLARE_METATYPE(SearchResult)

// Readers of the service's search answers, taken as data: one array literal
// (JSON, also with bare member names and single-quoted strings). Elements
// that are not objects or lack a member the answer needs are skipped; any
// other body gives nothing. Both stop taking elements at a bound, so a huge
// answer cannot fill the result tree or the scene without end.
namespace searchAnswer {

// Bodies longer than this are not read (the viewer also aborts such a
// download as soon as it grows beyond it).
constexpr int maxBodyBytes = 4 * 1024 * 1024;
// Snippets taken from one search answer, all pages together.
constexpr int maxSnippets = 10000;
// Rectangles taken from one highlight answer.
constexpr int maxRectangles = 10000;

} // namespace searchAnswer

// [{Page: n, Text: "snippet"}, ...]: pages ascending, snippets of a page in
// the order of the array.
SearchResult parseSearchResultJsonScript(const QByteArray& body);

// [{Left: x, Top: y, Width: w, Height: h}, ...] in points from the top left
// corner of the unrotated page; only elements with all four members count.
QList<QRectF> parseRectanglesResultJsonScript(const QByteArray& body);

#endif
