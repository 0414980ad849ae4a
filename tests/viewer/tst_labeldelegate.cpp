// The rich-text item delegate: markup drawn as such, the selection colour
// for plain text, cutting at the text rectangle, and no resource loaded from
// markup that comes from the service.
#include "TestMain.h"

#include "viewer/LabelDelegate.h"

#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTreeView>

namespace {

const QColor text(0, 0, 0);
const QColor highlight(0, 0, 200);
const QColor highlightedText(0, 220, 0);
const QColor base(255, 255, 255);

QStyleOptionViewItem optionFor(const QRect& rect)
{
    QStyleOptionViewItem option;
    option.rect = rect;
    option.font.setPixelSize(14);
    return option;
}

// One item drawn by the delegate in a result tree like the viewer's: rows
// selected whole, the text colours above. The picture is the tree's viewport.
struct DrawnItem
{
    QImage image;
    QRect rect;
};

DrawnItem paintItem(const QString& html, int width, bool selected)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(html));
    LabelDelegate delegate;
    QTreeView tree;
    QPalette palette = tree.palette();
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    palette.setColor(QPalette::Base, base);
    tree.setPalette(palette);
    QFont font = tree.font();
    font.setPixelSize(14);
    tree.setFont(font);
    tree.setHeaderHidden(true);
    tree.setRootIsDecorated(false);
    tree.header()->setStretchLastSection(false);
    tree.setModel(&model);
    tree.setItemDelegate(&delegate);
    tree.setColumnWidth(0, width);
    tree.resize(300, 80);
    if (selected)
        tree.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);
    DrawnItem drawn { tree.viewport()->grab().toImage(), tree.visualRect(model.index(0, 0)) };
    return drawn;
}

int pixelsNear(const QImage& image, const QColor& colour, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40
                && qAbs(pixel.blue() - colour.blue()) < 40)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestLabelDelegate : public QObject
{
    Q_OBJECT

private slots:
    void colours_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("absent");

        QTest::newRow("plain text in the text colour") << "found text" << false << text << highlightedText;
        QTest::newRow("selected plain text in the highlighted-text colour")
            << "found text" << true << highlightedText << text;
        QTest::newRow("an explicit colour keeps its own, selected or not")
            << "<font color=\"#ff0000\">found text</font>" << true << QColor(255, 0, 0) << highlightedText;
    }

    void colours()
    {
        QFETCH(QString, html);
        QFETCH(bool, selected);
        QFETCH(QColor, ink);
        QFETCH(QColor, absent);
        const DrawnItem drawn = paintItem(html, 200, selected);
        QVERIFY(pixelsNear(drawn.image, ink, drawn.rect) > 10);
        QCOMPARE(pixelsNear(drawn.image, absent, drawn.rect), 0);
    }

    void markupIsDrawnAsMarkup()
    {
        const DrawnItem plain = paintItem(QStringLiteral("found text"), 280, false);
        const DrawnItem bold = paintItem(QStringLiteral("<b>found text</b>"), 280, false);
        // Bold text carries more ink; no tag shows as text.
        QVERIFY(pixelsNear(bold.image, text, bold.rect) > pixelsNear(plain.image, text, plain.rect));
        const DrawnItem tagged = paintItem(QStringLiteral("<b></b>"), 280, false);
        QCOMPARE(pixelsNear(tagged.image, text, tagged.rect), 0);
    }

    void longTextIsCutAtTheRectangle()
    {
        const DrawnItem drawn = paintItem(QStringLiteral("Averylongwordofthefoundsnippet"), 60, false);
        const QRect& rect = drawn.rect;
        // Ink up to the right edge of the item, none beyond it.
        QVERIFY(pixelsNear(drawn.image, text, QRect(rect.right() - 5, rect.top(), 5, rect.height())) > 0);
        const QRect beyond(rect.right() + 1, 0, drawn.image.width() - rect.right() - 1, drawn.image.height());
        QCOMPARE(pixelsNear(drawn.image, text, beyond), 0);
    }

    void itemWithoutTextKeepsItsSelection()
    {
        const DrawnItem drawn = paintItem(QString(), 100, true);
        QVERIFY(pixelsNear(drawn.image, highlight, drawn.rect) > drawn.rect.width() * drawn.rect.height() / 2);
    }

    void sizeFollowsTheRenderedText()
    {
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("short")));
        model.appendRow(new QStandardItem(QStringLiteral("a much longer line of found text")));
        model.appendRow(new QStandardItem(QStringLiteral("line one<br>line two")));
        LabelDelegate delegate;
        const QStyleOptionViewItem option = optionFor(QRect(0, 0, 1000, 20));
        const QSize shortSize = delegate.sizeHint(option, model.index(0, 0));
        const QSize longSize = delegate.sizeHint(option, model.index(1, 0));
        const QSize twoLines = delegate.sizeHint(option, model.index(2, 0));
        QVERIFY(longSize.width() > shortSize.width() * 3);
        QCOMPARE(longSize.height(), shortSize.height());
        QVERIFY(twoLines.height() > shortSize.height() * 3 / 2);
    }

    // A snippet naming a file: a plain text document would read it (and
    // hang on a device file); the delegate reads nothing.
    void markupLoadsNoResources()
    {
        QTemporaryDir folder;
        const QString picture = folder.filePath(QStringLiteral("big.png"));
        QImage big(400, 40, QImage::Format_RGB32);
        big.fill(Qt::red);
        QVERIFY(big.save(picture));
        const QString html = QStringLiteral("x<img src=\"%1\">").arg(QUrl::fromLocalFile(picture).toString());

        QTextDocument reader;
        reader.setHtml(html);
        QVERIFY(reader.idealWidth() >= 400);

        QStandardItemModel model;
        model.appendRow(new QStandardItem(html));
        LabelDelegate delegate;
        QVERIFY(delegate.sizeHint(optionFor(QRect(0, 0, 1000, 20)), model.index(0, 0)).width() < 100);
        const DrawnItem drawn = paintItem(html, 280, false);
        QCOMPARE(pixelsNear(drawn.image, Qt::red, drawn.image.rect()), 0);
    }
};

LIRUNDA_TEST_MAIN(TestLabelDelegate)
#include "tst_labeldelegate.moc"
