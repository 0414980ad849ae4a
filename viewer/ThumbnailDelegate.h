#ifndef LIRUNDA_VIEWER_THUMBNAILDELEGATE_H
#define LIRUNDA_VIEWER_THUMBNAILDELEGATE_H

#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

class QStyle;

// The thumbnail strip's rows, drawn and measured as any item is, with the
// measure remembered: the strip measures a row again whenever its data
// changes (its outline moves, its picture arrives, its mark comes or goes),
// and the style lays out the row's text every time. A row's size follows
// from its text, its picture's size, its state and place and the options the
// view gives all rows: while those options stay, a row that comes again is
// not measured again.
class ThumbnailDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ThumbnailDelegate(QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Sizes remembered at most; past that they are forgotten all at once.
    static const int maximumRemembered = 20000;
    int remembered() const { return int(m_sizes.size()); }

private:
    // A style sheet may size an item by its state and its place.
    struct Row
    {
        QString text;
        QSize picture;
        int state = 0;
        int position = 0;
        bool operator==(const Row& other) const
        {
            return text == other.text && picture == other.picture && state == other.state
                && position == other.position;
        }
    };
    friend uint qHash(const Row& row, uint seed)
    {
        return qHash(row.text, seed) ^ qHash(qint64(row.picture.width()) << 32 | uint(row.picture.height()), seed)
            ^ qHash(row.state << 4 | row.position, seed);
    }

    // What an item's options other than its text and picture size bring to
    // its size.
    struct Context
    {
        QFont font;
        int lineHeight = 0;
        QSize rect;
        QStyleOptionViewItem::ViewItemFeatures features;
        QStyleOptionViewItem::Position decorationPosition = QStyleOptionViewItem::Left;
        Qt::Alignment displayAlignment;
        Qt::Alignment decorationAlignment;
        Qt::TextElideMode elideMode = Qt::ElideRight;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        Qt::CheckState checkState = Qt::Unchecked;
        const QStyle* style = nullptr;
        bool operator==(const Context& other) const;
    };
    static Context contextOf(const QStyleOptionViewItem& option);

    mutable Context m_context;
    mutable QHash<Row, QSize> m_sizes;
};

#endif
