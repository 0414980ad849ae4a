// The rich-text item delegate: markup drawn as such, the selection colour
// for plain text, cutting at the text rectangle, and no resource loaded from
// markup that comes from the service, nor from a tool tip of outside text.
#include "TestMain.h"

#include "core/SafeRichText.h"
#include "viewer/LabelDelegate.h"

#include <QDir>
#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

#include <sys/stat.h>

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

// The tree's viewport with one item of that text, drawn by the delegate, in
// a tree that wraps words as the viewer's does or one that does not.
QImage paintTree(const QString& textOfItem, bool plainText, QAbstractItemDelegate* delegate, bool wordWrap)
{
    QStandardItemModel model;
    auto* item = new QStandardItem(textOfItem);
    if (plainText)
        item->setData(true, LabelDelegate::plainTextRole);
    model.appendRow(item);
    QTreeView tree;
    QFont font = tree.font();
    font.setPixelSize(14);
    tree.setFont(font);
    tree.setHeaderHidden(true);
    tree.setRootIsDecorated(false);
    tree.setWordWrap(wordWrap);
    tree.setModel(&model);
    tree.setItemDelegate(delegate);
    tree.resize(200, 80);
    return tree.viewport()->grab().toImage();
}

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

// Draws outside text as the program shows it, in a process of its own (a
// read of a device or a FIFO never returns): as a search result snippet and
// as a tool tip. Arguments: the working folder, the text. Prints how many red
// pixels were drawn.
int drawOutsideText(int argc, char* argv[])
{
    if (argc < 4)
        return 2;
    QApplication application(argc, argv);
    QDir::setCurrent(QString::fromLocal8Bit(argv[2]));
    const QString markup = QString::fromUtf8(argv[3]);

    const DrawnItem item = paintItem(markup, 280, false);
    int red = pixelsNear(item.image, Qt::red, item.image.rect());

    QWidget anchor;
    anchor.resize(200, 100);
    anchor.show();
    QToolTip::showText(anchor.mapToGlobal(QPoint(10, 10)), safeRichText::fromPlainText(markup), &anchor);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            red += pixelsNear(widget->grab().toImage(), Qt::red, widget->rect());
    }
    printf("red %d\n", red);
    return 0;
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

    // A message (an error from the service) is plain text: drawn as the
    // view draws text that does not wrap, on one line, elided at the right,
    // also in a tree that wraps words; markup in it shows as text.
    void plainTextIsElidedOnOneLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("longer than the panel") << QStringLiteral("Error searching text. Server replied: ").repeated(3);
        QTest::newRow("markup shows as text") << QStringLiteral("Server replied: <b>busy</b> <img src='/dev/zero'>");
    }

    void plainTextIsElidedOnOneLine()
    {
        QFETCH(QString, message);
        LabelDelegate delegate;
        QStyledItemDelegate plain;
        const QImage drawn = paintTree(message, true, &delegate, true);
        const QImage asText = paintTree(message, false, &plain, false);
        QCOMPARE(drawn, asText);
        // A rich-text item of the same text looks different.
        QVERIFY(paintTree(message, false, &delegate, true) != asText);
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
        // One line of text, not the picture's 40 pixels.
        QVERIFY(delegate.sizeHint(optionFor(QRect(0, 0, 1000, 20)), model.index(0, 0)).height() < 40);
        const DrawnItem drawn = paintItem(html, 280, false);
        QCOMPARE(pixelsNear(drawn.image, Qt::red, drawn.image.rect()), 0);
    }

    // Qt reads an image's name as a file path itself when the document
    // answers nothing for it: bare and relative paths, devices and FIFOs
    // alike; and nested tables take it exponential time to lay out. Outside
    // text reaches no file and lays out at once, in the result tree and in a
    // tool tip.
    void outsideTextIsDrawnSafely_data()
    {
        QTest::addColumn<QString>("markup"); // %1: a folder with red.png and a FIFO
        const QString pictures = QStringLiteral("x<img src=\"%1\"><b><img src='%1'></b>");
        QTest::newRow("bare path to a picture") << pictures.arg(QStringLiteral("%1/red.png"));
        QTest::newRow("relative path to a picture") << pictures.arg(QStringLiteral("red.png"));
        QTest::newRow("a device whose read never returns") << pictures.arg(QStringLiteral("/dev/ptmx"));
        QTest::newRow("a FIFO nobody writes to") << pictures.arg(QStringLiteral("%1/fifo"));
        QTest::newRow("25 nested tables")
            << QStringLiteral("<table><tr><td>").repeated(25) + "x" + QStringLiteral("</td></tr></table>").repeated(25);
    }

    void outsideTextIsDrawnSafely()
    {
        QFETCH(QString, markup);
        QTemporaryDir folder;
        QImage red(200, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(folder.filePath(QStringLiteral("red.png"))));
        QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
        const QString text = QString(markup).replace(QStringLiteral("%1"), folder.path());

        const testsupport::HelperOutcome outcome =
            testsupport::runHelper({ folder.path(), text }, QProcessEnvironment::systemEnvironment(), QByteArray(), 30000);
        QVERIFY2(outcome.finished, "drawing the text did not end");
        QVERIFY(!outcome.crashed);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.output.trimmed(), QByteArray("red 0"));
    }
};

LIRUNDA_TEST_MAIN_WITH_HELPER(TestLabelDelegate, drawOutsideText)
#include "tst_labeldelegate.moc"
