/*
 * Paints three kinds of synthetic page from pseudo-random words, curves and pixels. Each page
 * function seeds one generator and passes it by reference to the text and chart helpers, so every
 * draw shifts all that follow: adding, dropping or reordering one changes the rest of that page.
 * Positions derive mostly from the page size, and paintColumn() returns where its text ended so
 * that a caller can place the next item below. Photographs have generators of their own and leave
 * the page's sequence alone.
 */
#include "RealisticPages.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QStringList>
#include <QtMath>

namespace testsupport {

namespace {

// Words of varied length and letters, as running text has them.
QString prose(QRandomGenerator& random, int words)
{
    static const QStringList syllables = {
        QStringLiteral("ka"),  QStringLiteral("lor"), QStringLiteral("em"),  QStringLiteral("vi"),
        QStringLiteral("sta"), QStringLiteral("quo"), QStringLiteral("ne"),  QStringLiteral("ber"),
        QStringLiteral("tus"), QStringLiteral("gra"), QStringLiteral("phi"), QStringLiteral("on"),
        QStringLiteral("wy"),  QStringLiteral("dex"), QStringLiteral("ma"),  QStringLiteral("rin"),
        QStringLiteral("zu"),  QStringLiteral("hel"), QStringLiteral("cy"),  QStringLiteral("jot")};
    QString text;
    bool sentenceStart = true;
    for (int i = 0; i < words; ++i) {
        QString word;
        // bounded(4) gives 0 to 3, so a word has one to four syllables.
        const int parts = 1 + int(random.bounded(4));
        for (int p = 0; p < parts; ++p)
            word += syllables.at(int(random.bounded(syllables.size())));
        // About one word in 23 becomes a number from 1 to 1999, as the upper bound is exclusive.
        // Its syllables have been drawn by then, so the generator has moved on for them too.
        if (random.bounded(23) == 0)
            word = QString::number(random.bounded(1, 2000));
        // The word has at least one syllable or digit here, so at(0) is valid. toUpper() leaves a
        // digit as it is.
        if (sentenceStart)
            word[0] = word.at(0).toUpper();
        sentenceStart = false;
        text += word;
        // One draw decides the punctuation: 0 ends the sentence, 1 sets a comma, and the other 14
        // values leave a plain space.
        const quint32 mark = random.bounded(16);
        if (mark == 0) {
            text += QLatin1Char('.');
            sentenceStart = true;
        } else if (mark == 1) {
            text += QLatin1Char(',');
        }
        text += QLatin1Char(' ');
    }
    // The trailing space goes before the closing full stop is added. paintColumn() counts on that
    // stop being the last character when it chops one off for a heading.
    return text.trimmed() + QLatin1Char('.');
}

// The callers use the same number as font size and as distance on the page, which agrees only on a
// device with 72 units to the inch.
QFont face(const char* family, qreal points, bool bold = false)
{
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Justified paragraphs with headings into a column, from the top down, as
// many as fit; returns where the text ended.
qreal paintColumn(QPainter& painter, QRandomGenerator& random, const QRectF& column, qreal bodyPoints)
{
    qreal y = column.top();
    // The loop has no condition of its own: it ends through the return below, once even a short
    // paragraph does not fit.
    for (int paragraph = 0;; ++paragraph) {
        // Paragraphs 0, 3, 6 and so on carry a heading, numbered 1, 2, 3 by paragraph / 3 + 1.
        const bool heading = paragraph % 3 == 0;
        const qreal headingHeight = heading ? bodyPoints * 2.2 : 0;
        // boundingRect() measures with the painter's current font, so the body font must be set
        // before it. The same flags serve measuring and drawing, or the height would not match the
        // text drawn.
        painter.setFont(face("DejaVu Serif", bodyPoints));
        const int flags = Qt::AlignJustify | Qt::TextWordWrap;
        // A shorter paragraph where a long one no longer fits.
        QString text;
        QRectF needed;
        // Starts with 40 to 89 words and halves until the text fits: 60, 30, 15, then 7, which is
        // below 8 and ends the column. Each try draws new prose. The heading's height is part of
        // the test, so no heading is left at the foot without its paragraph.
        for (int words = 40 + int(random.bounded(50));; words /= 2) {
            if (words < 8)
                return y;
            text = prose(random, words);
            // The rectangle is far taller than needed, so only the width limits the text; the
            // height is what is wanted from it.
            needed = painter.boundingRect(QRectF(column.left(), 0, column.width(), 1e6), flags, text);
            if (y + headingHeight + needed.height() <= column.bottom())
                break;
        }
        if (heading) {
            painter.setFont(face("DejaVu Sans", bodyPoints * 1.2, true));
            painter.drawText(QRectF(column.left(), y, column.width(), bodyPoints * 2), Qt::AlignLeft | Qt::TextSingleLine,
                             QStringLiteral("%1. ").arg(paragraph / 3 + 1) + prose(random, 3).chopped(1));
            // Back to the body font in which the paragraph was measured.
            painter.setFont(face("DejaVu Serif", bodyPoints));
            y += headingHeight;
        }
        painter.drawText(QRectF(column.left(), y, column.width(), needed.height()), flags, text);
        // The gap is added after the last paragraph too, so the returned position can lie below
        // column.bottom() by up to 0.6 of the body size.
        y += needed.height() + bodyPoints * 0.6;
    }
}

// Takes a seed instead of the page's generator, so changing a picture's size or detail does not
// alter the text around it.
QImage photograph(int width, int height, quint32 seed)
{
    // Sky, hills and a sun with grain: smooth areas and edges, as JPEG
    // photographs have them.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(200, 220, 240));
    painter.fillRect(image.rect(), sky);
    QRandomGenerator random(seed);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 220, 120));
    painter.drawEllipse(QPointF(width * 0.75, height * 0.25), height * 0.12, height * 0.12);
    for (int layer = 0; layer < 4; ++layer) {
        QPainterPath hill;
        hill.moveTo(0, height);
        // The layers start at 0.45, 0.57, 0.69 and 0.81 of the height, at 180, 228, 276 and 324
        // for a picture 400 high. Each is painted over the one before and so looks nearer.
        const qreal base = height * (0.45 + 0.12 * layer);
        for (int x = 0; x <= width; x += 8)
            hill.lineTo(x, base + 25 * qSin(x / (40.0 + 13 * layer) + layer) + random.bounded(6));
        hill.lineTo(width, height);
        painter.setBrush(QColor(30 + 30 * layer, 110 - 15 * layer, 40 + 10 * layer));
        painter.drawPath(hill);
    }
    // Painting has to be over before the pixels are changed directly.
    painter.end();
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 keeps a pixel in 32 bits, which is what lets a row be read as QRgb.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // From -8 to 8, the same for all three channels, so the brightness varies rather than
            // the hue. The clamp matters near the ends: 250 + 8 would overflow the byte and
            // becomes 255.
            const int grain = int(random.bounded(17)) - 8;
            const QRgb p = row[x];
            row[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                          qBound(0, qBlue(p) + grain, 255));
        }
    }
    return image;
}

// Needs at least one point, since points is a divisor. The axis labels lie outside area, starting
// 14 units to its left and 7 below it, so the caller leaves room for them.
void paintChart(QPainter& painter, QRandomGenerator& random, const QRectF& area, int series, int points)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Grid and axes with labels.
    painter.setPen(QPen(QColor(210, 210, 210), 0.3));
    for (int i = 0; i <= 20; ++i) {
        const qreal x = area.left() + area.width() * i / 20;
        const qreal y = area.top() + area.height() * i / 20;
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    painter.setPen(QPen(Qt::black, 0.8));
    // drawRect() also fills with the current brush, so the painter must arrive without one or the
    // grid would be covered.
    painter.drawRect(area);
    painter.setFont(face("DejaVu Sans", 5));
    for (int i = 0; i <= 10; ++i) {
        painter.drawText(QPointF(area.left() + area.width() * i / 10 - 4, area.bottom() + 7), QString::number(i * 10));
        painter.drawText(QPointF(area.left() - 14, area.bottom() - area.height() * i / 10 + 2), QString::number(i * 0.1, 'f', 1));
    }
    // Translucent filled bands.
    for (int band = 0; band < 3; ++band) {
        // Each band runs along the baseline and a sine curve, around 0.15, 0.25 and 0.35 of the
        // height with a swing of 0.08. They overlap, and the alpha of 90 lets the lower ones and
        // the grid show through.
        QPainterPath fill;
        fill.moveTo(area.bottomLeft());
        for (int i = 0; i <= points; ++i) {
            const qreal t = qreal(i) / points;
            fill.lineTo(area.left() + t * area.width(),
                        area.bottom() - area.height() * (0.15 + 0.1 * band + 0.08 * qSin(t * 9 + band)));
        }
        fill.lineTo(area.bottomRight());
        fill.closeSubpath();
        painter.fillPath(fill, QColor::fromHsv(40 + 70 * band, 120, 240, 90));
    }
    // Many long polylines.
    for (int s = 0; s < series; ++s) {
        QPolygonF line;
        qreal value = 0.3 + 0.4 * random.generateDouble();
        for (int i = 0; i <= points; ++i) {
            // A random walk with steps of at most 0.02 either way, starting between 0.3 and 0.7.
            // The bounds keep the curve inside the frame.
            value = qBound(0.02, value + (random.generateDouble() - 0.5) * 0.04, 0.98);
            line << QPointF(area.left() + area.width() * i / points, area.bottom() - area.height() * value);
        }
        // The hue wraps after a full turn: series 10 gives 370 and so 10. The widths repeat every
        // four series, from 0.4 to 1.0.
        painter.setPen(QPen(QColor::fromHsv((s * 37) % 360, 200, 180), 0.4 + 0.2 * (s % 4), Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(line);
    }
    painter.restore();
}

} // namespace

void paintArticle(QPainter& painter, const QSizeF& size)
{
    QRandomGenerator random(7);
    const qreal margin = size.width() / 12;
    const qreal gutter = size.width() / 30;
    painter.setFont(face("DejaVu Sans", size.height() / 40, true));
    painter.drawText(QRectF(margin, margin, size.width() - 2 * margin, size.height() / 18), Qt::AlignLeft | Qt::TextWordWrap,
                     QStringLiteral("On the Reading of Scanned Holdings in Small Libraries"));
    painter.setFont(face("DejaVu Sans", size.height() / 90));
    painter.drawText(QPointF(margin, margin + size.height() / 14), QStringLiteral("Reading room notes \u2014 volume 12, second part"));

    const qreal top = margin + size.height() / 11;
    const qreal footnotes = size.height() - margin - size.height() / 14;
    const qreal columnWidth = (size.width() - 2 * margin - gutter) / 2;
    // On a page of 595 by 842 the margin is about 49.6, a column 238 wide and the body size 9.4.
    // The floor of 3 applies to very small pages.
    const qreal body = qMax(3.0, size.height() / 90);
    paintColumn(painter, random, QRectF(margin, top, columnWidth, footnotes - top), body);

    // The second column holds a listing in the middle.
    const QRectF second(margin + columnWidth + gutter, top, columnWidth, footnotes - top);
    // This text may use 45 percent of the column, and where it ends decides where the listing
    // goes. The grey box takes 16 percent of the column height and the text resumes at 18 percent,
    // its height cut by the same amount so that it still ends at the column's bottom.
    const qreal listingTop = paintColumn(painter, random, QRectF(second.left(), second.top(), second.width(), second.height() * 0.45), body);
    painter.fillRect(QRectF(second.left(), listingTop, second.width(), second.height() * 0.16), QColor(240, 240, 240));
    painter.setFont(face("DejaVu Sans Mono", body * 0.8));
    // The last of the nine baselines lies 9.2 * 1.05, or 9.66 body sizes, below the top of the
    // box: about 90 units in a box of 97 on a 595 by 842 page.
    for (int line = 0; line < 9; ++line)
        painter.drawText(QPointF(second.left() + 3, listingTop + (line + 1.2) * body * 1.05),
                         QStringLiteral("for (int i = %1; i < pages; ++i) render(page[i], %2);").arg(line).arg(72 * (line + 1)));
    paintColumn(painter, random, QRectF(second.left(), listingTop + second.height() * 0.18, second.width(),
                                        second.bottom() - listingTop - second.height() * 0.18), body);

    painter.drawLine(QPointF(margin, footnotes), QPointF(margin + columnWidth / 2, footnotes));
    painter.setFont(face("DejaVu Serif", body * 0.75));
    painter.drawText(QRectF(margin, footnotes + 3, size.width() - 2 * margin, size.height() - footnotes - margin),
                     Qt::AlignJustify | Qt::TextWordWrap, QStringLiteral("1 ") + prose(random, 60));
}

// The plot takes 42 percent of the height, the map 30, and the markers and pie share what remains.
// That remainder is positive only on a page higher than about three quarters of its width.
void paintDrawing(QPainter& painter, const QSizeF& size)
{
    QRandomGenerator random(11);
    const qreal margin = size.width() / 12;
    const QRectF plot(margin, margin, size.width() - 2 * margin, size.height() * 0.42);
    paintChart(painter, random, plot, 16, 500);

    // A contour map: closed smooth curves.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF map(margin, plot.bottom() + margin / 2, size.width() - 2 * margin, size.height() * 0.3);
    // The contour radii are fixed while the map scales with the page, so on a small page the outer
    // curves would run over their neighbours without the clip.
    painter.setClipRect(map);
    for (int level = 0; level < 24; ++level) {
        QPainterPath contour;
        // level % 3 picks one of three centres, at 0.3, 0.5 and 0.7 of the width, which makes
        // three nests of eight rings.
        const QPointF centre(map.left() + map.width() * (0.3 + 0.4 * (level % 3) / 2.0), map.center().y());
        const qreal radius = 6 + level * 4.5;
        for (int i = 0; i <= 80; ++i) {
            const qreal angle = 2 * M_PI * i / 80;
            // Five lobes come from the sine, turned a little by the level, and up to 0.05 of
            // roughness from the generator.
            const qreal wobble = 1 + 0.15 * qSin(angle * 5 + level) + 0.05 * random.generateDouble();
            const QPointF point = centre + QPointF(qCos(angle), qSin(angle) * 0.7) * radius * wobble;
            if (i == 0)
                contour.moveTo(point);
            else
                contour.quadTo((contour.currentPosition() + point) / 2 + QPointF(0.5, -0.5), point);
        }
        // The first and last points share an angle but not their random part; closing joins them.
        contour.closeSubpath();
        painter.setPen(QPen(QColor::fromHsv(200 - level * 4, 180, 120), level % 5 == 0 ? 0.9 : 0.35));
        // Levels 0, 6, 12 and 18 are filled. All are multiples of 3, so the fills belong to the
        // leftmost nest.
        painter.setBrush(level % 6 == 0 ? QBrush(QColor::fromHsv(100 + level * 3, 60, 240, 70)) : QBrush(Qt::NoBrush));
        painter.drawPath(contour);
    }
    painter.restore();

    // Markers and a pie with gradients.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF scatter(margin, map.bottom() + margin / 2, size.width() * 0.5, size.height() - map.bottom() - margin);
    painter.setPen(QPen(Qt::black, 0.2));
    for (int i = 0; i < 1500; ++i) {
        const QPointF at(scatter.left() + scatter.width() * random.generateDouble(),
                         scatter.top() + scatter.height() * random.generateDouble());
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 200, 220));
        if (i % 3)
            painter.drawEllipse(at, 1.2, 1.2);
        else
            painter.drawRect(QRectF(at, QSizeF(2, 2)));
    }
    const QRectF pie(scatter.right() + margin / 2, scatter.top(), scatter.height(), scatter.height());
    int start = 0;
    for (int slice = 0; slice < 7; ++slice) {
        // drawPie() counts in sixteenths of a degree, 5760 to a full turn. Six slices take 400 to
        // 999 each and the last takes what they leave: after 4200 it spans 1560.
        const int span = slice == 6 ? 5760 - start : 400 + int(random.bounded(600));
        QRadialGradient shade(pie.center(), pie.width() / 2);
        shade.setColorAt(0, QColor::fromHsv(slice * 50, 80, 255));
        shade.setColorAt(1, QColor::fromHsv(slice * 50, 220, 200));
        painter.setBrush(shade);
        painter.drawPie(pie, start, span);
        start += span;
    }
    painter.restore();
}

void paintMixed(QPainter& painter, const QSizeF& size)
{
    QRandomGenerator random(23);
    const qreal margin = size.width() / 14;
    const qreal body = qMax(3.0, size.height() / 85);
    painter.setFont(face("DejaVu Serif", size.height() / 36, true));
    painter.drawText(QPointF(margin, margin + size.height() / 40), QStringLiteral("Harvest Notes from the Valley"));

    // A photograph across the top, a chart and a second photograph below,
    // text around them in three columns.
    const qreal top = margin + size.height() / 20;
    const QRectF wide(margin, top, size.width() - 2 * margin, size.height() * 0.22);
    // The picture is stretched to the rectangle whatever its proportions. The second photograph's
    // 600 by 450 matches its rectangle's 0.75 ratio and keeps its shape.
    painter.drawImage(wide, photograph(900, 400, 5));
    painter.setFont(face("DejaVu Sans", body * 0.8));
    painter.drawText(QPointF(margin, wide.bottom() + body), QStringLiteral("Above: the terraces at dawn. Photograph by the author."));

    const qreal gutter = size.width() / 40;
    const qreal columnWidth = (size.width() - 2 * margin - 2 * gutter) / 3;
    const qreal columnsTop = wide.bottom() + 2 * body;
    const qreal bottom = size.height() - margin;
    paintColumn(painter, random, QRectF(margin, columnsTop, columnWidth, bottom - columnsTop), body);

    // Moved right by 12 and narrowed by as much, which makes room for the value labels on the left
    // while the right edge stays on the column's.
    const QRectF chart(margin + columnWidth + gutter + 12, columnsTop, columnWidth - 12, (bottom - columnsTop) * 0.35);
    paintChart(painter, random, chart, 5, 150);
    paintColumn(painter, random, QRectF(margin + columnWidth + gutter, chart.bottom() + 2 * body, columnWidth,
                                        bottom - chart.bottom() - 2 * body), body);

    const qreal third = margin + 2 * (columnWidth + gutter);
    const QRectF photo(third, columnsTop, columnWidth, columnWidth * 0.75);
    painter.drawImage(photo, photograph(600, 450, 9));
    paintColumn(painter, random, QRectF(third, photo.bottom() + body, columnWidth, bottom - photo.bottom() - body), body);
}

} // namespace testsupport
