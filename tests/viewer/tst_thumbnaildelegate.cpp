// The thumbnail strip's delegate: the size it remembers for a row is the
// one the item delegate measures, whatever changed since (the picture, the
// text, the view's font or style sheet), and what it remembers is bounded.
#include "TestMain.h"

#include "viewer/ThumbnailDelegate.h"

#include <QListView>
#include <QPixmap>
#include <QStandardItemModel>

namespace {

// A list view set up as the strip is, its options at hand.
class Strip : public QListView
{
public:
    Strip()
    {
        setIconSize(QSize(80, 100));
        setTextElideMode(Qt::ElideMiddle);
        setMovement(QListView::Static);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setViewMode(QListView::IconMode);
    }
    QStyleOptionViewItem options() const { return viewOptions(); }
};

QStandardItem* row(const QString& text, const QSize& picture)
{
    QPixmap pixmap(picture);
    pixmap.fill(Qt::white);
    return new QStandardItem(QIcon(pixmap), text);
}

} // namespace

class TestThumbnailDelegate : public QObject
{
    Q_OBJECT

private:
    // Every row measured by the delegate as by the item delegate.
    static void compareWithItemDelegate(const Strip& strip, const ThumbnailDelegate& delegate, const char* step)
    {
        const QStyledItemDelegate plain;
        const QAbstractItemModel* model = strip.model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i, 0);
            const QSize expected = plain.sizeHint(strip.options(), index);
            QVERIFY2(delegate.sizeHint(strip.options(), index) == expected,
                     qPrintable(QStringLiteral("%1: row %2").arg(QLatin1String(step)).arg(i)));
        }
    }

private slots:
    void sizesAsTheItemDelegateMeasures()
    {
        QWidget box;
        auto* strip = new Strip;
        strip->setParent(&box);
        QStandardItemModel model;
        // Portrait and landscape pictures, short and long numbers.
        model.appendRow(row(QStringLiteral("1"), QSize(40, 60)));
        model.appendRow(row(QStringLiteral("2"), QSize(60, 40)));
        model.appendRow(row(QStringLiteral("10000"), QSize(40, 60)));
        model.appendRow(row(QStringLiteral("1"), QSize(60, 40)));
        auto* delegate = new ThumbnailDelegate(strip);
        strip->setItemDelegate(delegate);
        strip->setModel(&model);
        box.show();

        compareWithItemDelegate(*strip, *delegate, "first");
        const int remembered = delegate->remembered();
        QCOMPARE(remembered, 4);
        compareWithItemDelegate(*strip, *delegate, "again");
        QCOMPARE(delegate->remembered(), remembered);

        model.item(0)->setIcon(QIcon(QPixmap(QSize(80, 30))));
        model.item(1)->setText(QStringLiteral("1999"));
        compareWithItemDelegate(*strip, *delegate, "picture and text changed");

        QFont font = strip->font();
        font.setPointSize(font.pointSize() * 3);
        strip->setFont(font);
        compareWithItemDelegate(*strip, *delegate, "larger font");

        // A style sheet on a parent restyles the strip, its items included.
        box.setStyleSheet(QStringLiteral("QListView::item { padding: 9px; font: bold 20px; }"));
        compareWithItemDelegate(*strip, *delegate, "style sheet");
        box.setStyleSheet(QString());
        compareWithItemDelegate(*strip, *delegate, "style sheet gone");

        strip->setLayoutDirection(Qt::RightToLeft);
        strip->setIconSize(QSize(40, 50));
        compareWithItemDelegate(*strip, *delegate, "right to left, smaller icons");
    }

    void rememberedSizesAreBounded()
    {
        Strip strip;
        QStandardItemModel model;
        const int rows = ThumbnailDelegate::maximumRemembered + 10;
        for (int i = 1; i <= rows; ++i)
            model.appendRow(row(QString::number(i), QSize(8, 10)));
        ThumbnailDelegate delegate;
        strip.setModel(&model);
        const QStyledItemDelegate plain;
        for (int i = 0; i < rows; ++i) {
            const QModelIndex index = model.index(i, 0);
            QCOMPARE(delegate.sizeHint(strip.options(), index), plain.sizeHint(strip.options(), index));
            QVERIFY(delegate.remembered() <= ThumbnailDelegate::maximumRemembered);
        }
        QCOMPARE(delegate.remembered(), 10);
    }
};

LIRUNDA_TEST_MAIN(TestThumbnailDelegate)
#include "tst_thumbnaildelegate.moc"
