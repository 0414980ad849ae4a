#ifndef LIRUNDA_VIEWER_LABELDELEGATE_H
#define LIRUNDA_VIEWER_LABELDELEGATE_H

#include <QStyledItemDelegate>

// Draws an item's display text as rich text (the search result snippets
// carry markup) and sizes the item to it. The markup may come from the
// service: only simple inline markup is kept, the rest shows as text, and
// nothing it names is loaded.
//
// An item that says it holds plain text (plainTextRole true: a message, not
// markup) is drawn as the view draws text: on one line, elided where it
// does not fit; its tool tip may hold the whole text.
class LabelDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static const int plainTextRole = Qt::UserRole + 2;

    explicit LabelDelegate(QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

#endif
