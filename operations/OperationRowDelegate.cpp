/*
 * Paints progress bars and abort buttons from the model's roles and turns input on a painted
 * button into abortClicked. Painting and size hints fill their style options through the same two
 * init methods, so both describe the same control. A mouse press comes in through editorEvent(),
 * which remembers the cell; the release comes through the event filter on the viewport, which
 * forgets the cell and emits if the pointer is still on it. Key presses come through the filter on
 * the view and act on its current cell.
 */
#include "operations/OperationRowDelegate.h"

#include "operations/LongTimeOperationManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStyleOptionToolButton>

namespace {

using Manager = LongTimeOperationManager;

QStyle* styleOf(const QWidget* widget)
{
    return widget ? widget->style() : QApplication::style();
}

} // namespace

OperationRowDelegate::OperationRowDelegate(QAbstractItemView* view, const QIcon& abortIcon)
    : QStyledItemDelegate(view)
    , view(view)
    , viewport(view->viewport())
    , icon(abortIcon)
{
    // Keys go to the view while mouse events go to its viewport, so both are watched;
    // eventFilter() tells them apart by pointer.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // The button rises under the pointer, as a tool button does.
    view->viewport()->setAttribute(Qt::WA_Hover);
}

// The role carries two facts: a valid value means that there is a button, and the value itself
// says whether it is enabled. So false is a greyed button, and no value is no button.
bool OperationRowDelegate::hasAbortButton(const QModelIndex& index)
{
    return index.column() == Manager::AbortColumn && index.data(Manager::AbortRole).isValid();
}

bool OperationRowDelegate::abortEnabled(const QModelIndex& index)
{
    return hasAbortButton(index) && index.data(Manager::AbortRole).toBool();
}

void OperationRowDelegate::initProgressBar(QStyleOptionProgressBar* bar, const QModelIndex& index,
                                           const QWidget* widget) const
{
    // Sets rectangle, state and direction from the whole widget, so it has to come before the
    // lines below, and paint() puts in the cell's rectangle afterwards.
    if (widget)
        bar->initFrom(widget);
    // No style animation: it would repaint the whole view for one cell.
    bar->styleObject = nullptr;
    bar->state |= QStyle::State_Horizontal;
    bar->minimum = 0;
    bar->maximum = index.data(Manager::ProgressMaximumRole).toInt();
    // Without a value yet the bar is empty, as a reset progress bar is.
    const QVariant value = index.data(Manager::ProgressValueRole);
    bar->progress = value.isValid() ? value.toInt() : bar->minimum - 1;
    bar->textVisible = false;
    bar->textAlignment = Qt::AlignLeft;
    bar->orientation = Qt::Horizontal;
}

void OperationRowDelegate::initAbortButton(QStyleOptionToolButton* button, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    button->rect = option.rect;
    button->direction = option.direction;
    button->fontMetrics = option.fontMetrics;
    button->font = option.font;
    button->palette = QPalette(QColor(Qt::transparent));
    button->styleObject = nullptr;
    button->state = QStyle::State_AutoRaise | (option.state & QStyle::State_Active);
    if (abortEnabled(index))
        button->state |= QStyle::State_Enabled;
    // The remembered index is persistent: it follows its row when others are inserted or removed
    // and turns invalid when the row goes.
    const bool down = pressed.isValid() && pressed == index;
    button->state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    // The view may set the mouse-over state for a whole row, so the pointer's position is also
    // tested against this cell.
    const bool hovered = (option.state & QStyle::State_MouseOver) && view->viewport()->underMouse()
        && option.rect.contains(view->viewport()->mapFromGlobal(QCursor::pos()));
    if (hovered)
        button->state |= QStyle::State_MouseOver;
    if (view->hasFocus() && view->currentIndex() == index)
        button->state |= QStyle::State_HasFocus;
    button->subControls = QStyle::SC_ToolButton;
    button->activeSubControls = hovered ? QStyle::SC_ToolButton : QStyle::SC_None;
    button->features = QStyleOptionToolButton::None;
    button->toolButtonStyle = Qt::ToolButtonIconOnly;
    button->arrowType = Qt::NoArrow;
    button->icon = icon;
    const int extent = styleOf(option.widget)->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, option.widget);
    button->iconSize = QSize(extent, extent);
}

void OperationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base class draws background, selection and text first; the control goes on top.
    QStyledItemDelegate::paint(painter, option, index);
    QStyle* style = styleOf(option.widget);
    // Styles draw the edges of an empty bar just outside its rectangle.
    painter->save();
    // Intersecting keeps whatever clip the view has already set on the painter.
    painter->setClipRect(option.rect, Qt::IntersectClip);
    if (index.column() == Manager::ProgressColumn && index.data(Manager::ProgressMaximumRole).isValid()) {
        QStyleOptionProgressBar bar;
        initProgressBar(&bar, index, option.widget);
        bar.rect = option.rect;
        bar.direction = option.direction;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    } else if (hasAbortButton(index)) {
        QStyleOptionToolButton button;
        initAbortButton(&button, option, index);
        style->drawComplexControl(QStyle::CC_ToolButton, &button, painter, option.widget);
    }
    painter->restore();
}

// As tall and as wide as the progress bar and the tool button would be.
QSize OperationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    QStyle* style = styleOf(option.widget);
    if (index.column() == Manager::ProgressColumn && index.data(Manager::ProgressMaximumRole).isValid()) {
        QStyleOptionProgressBar bar;
        initProgressBar(&bar, index, option.widget);
        const QFontMetrics metrics(option.font);
        const int chunk = style->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &bar, option.widget);
        // With a chunk of 6 and digits 8 wide this gives 9 * 7 + 8 * 4 = 95; a chunk of 12 gives
        // 84 + 32 = 116. The style then adds its own margins.
        const QSize contents(qMax(9, chunk) * 7 + metrics.horizontalAdvance(QLatin1Char('0')) * 4,
                             metrics.height() + 8);
        size = size.expandedTo(style->sizeFromContents(QStyle::CT_ProgressBar, &bar, contents, option.widget));
    } else if (hasAbortButton(index)) {
        QStyleOptionToolButton button;
        initAbortButton(&button, option, index);
        size = size.expandedTo(style->sizeFromContents(QStyle::CT_ToolButton, &button, button.iconSize, option.widget));
    }
    return size;
}

// Asks the style for the width of a cell showing this text, margins included. It needs no index,
// so a text can be measured without looking up its row.
int OperationRowDelegate::textWidth(const QString& text) const
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    const int extent = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(extent, extent);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = view->textElideMode();
    option.rect = QRect();
    option.locale = view->locale();
    option.widget = view;
    // The style counts the parts flagged here: without this flag the text would be left out, and
    // as no decoration is flagged, no icon is added.
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).width();
}

// The view hands a press on a cell to its delegate first; the release is
// taken in eventFilter, wherever it happens.
bool OperationRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (!hasAbortButton(index))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // A quick second press arrives as a double click and has to count as a press too, or fast
    // clicking would lose every other one.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->pos()))
        return false;
    // A disabled button swallows the click, as a disabled widget does.
    if (abortEnabled(index)) {
        // Nothing is aborted yet: the cell is remembered and repainted sunken, and the release
        // decides.
        pressed = index;
        view->update(index);
    }
    return true;
}

// The view and its viewport are no editors: the base class would treat
// their focus and key events as an editor's. The viewport is known by the
// pointer kept: it still has events while the view is being destroyed.
bool OperationRowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // A true result keeps the key from the view; otherwise the view handles it as usual.
    if (watched == view)
        return event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event));
    if (watched == viewport) {
        if (event->type() != QEvent::MouseButtonRelease || !pressed.isValid())
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Releasing another button leaves the press pending until the left one comes up.
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QModelIndex index = pressed;
        // Forgotten before the signal goes out, so a slot that removes the row or runs an event
        // loop finds no press pending, and the repaint shows the button raised.
        pressed = QPersistentModelIndex();
        view->update(index);
        // Releasing elsewhere cancels the click. Enabled is tested again because the operation may
        // have stopped between press and release.
        if (view->indexAt(mouse->pos()) == index && view->visualRect(index).contains(mouse->pos())
            && abortEnabled(index))
            emit abortClicked(index);
        // The release belongs to the press taken earlier, so the view does not get it even when
        // the click was cancelled.
        return true;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

bool OperationRowDelegate::handleKey(QKeyEvent* event)
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || !view->selectionModel())
        return false;
    // The keypad flag is dropped so that keypad keys count as unmodified; Shift, Ctrl and Alt
    // still count.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QModelIndex button = current.sibling(current.row(), Manager::AbortColumn);
    const QModelIndex first = current.sibling(current.row(), 0);
    const bool onButton = current.column() == Manager::AbortColumn;
    if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        if (!onButton && abortEnabled(button)) {
            // Moves the current cell but leaves the selection alone. Returning true stops the view
            // from also passing the focus on.
            view->selectionModel()->setCurrentIndex(button, QItemSelectionModel::NoUpdate);
            return true;
        }
        // Off the button, and on out of the view.
        if (onButton)
            view->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        return false;
    }
    // Modifiers are not compared here, since Backtab normally arrives with Shift set. From any
    // other cell the key goes on to the view.
    if (event->key() == Qt::Key_Backtab && onButton) {
        view->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        return true;
    }
    // On a disabled button the key falls through to the view.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && modifiers == Qt::NoModifier && onButton
        && abortEnabled(current)) {
        emit abortClicked(current);
        return true;
    }
    return false;
}
