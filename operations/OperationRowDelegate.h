#ifndef LIRUNDA_OPERATIONS_OPERATIONROWDELEGATE_H
#define LIRUNDA_OPERATIONS_OPERATIONROWDELEGATE_H

#include <QIcon>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QStyleOptionProgressBar;
class QStyleOptionToolButton;

// Draws the operations panel's progress bars and abort buttons into the
// rows instead of placing a widget in every cell, so that an order of a
// thousand steps costs no more than its texts. The progress cell reads the
// panel's progress roles; an abort cell whose abort role holds a value shows
// a flat tool button, enabled while the value is true. The button answers
// the mouse as a tool button does, and the keyboard: Tab from the current
// row moves onto its button, Space presses it.
class OperationRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    OperationRowDelegate(QAbstractItemView* view, const QIcon& abortIcon);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The width a cell of the view needs for this text, as the view itself
    // measures it.
    int textWidth(const QString& text) const;

signals:
    // The abort button of the row of this cell was pressed.
    void abortClicked(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool hasAbortButton(const QModelIndex& index);
    static bool abortEnabled(const QModelIndex& index);
    void initProgressBar(QStyleOptionProgressBar* bar, const QModelIndex& index, const QWidget* widget) const;
    void initAbortButton(QStyleOptionToolButton* button, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const;
    bool handleKey(QKeyEvent* event);

    QAbstractItemView* view;
    QObject* viewport;
    QIcon icon;
    // The abort cell under a mouse button still held.
    QPersistentModelIndex pressed;
};

#endif
