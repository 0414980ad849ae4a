#include "viewer/ThumbnailDelegate.h"

#include <QApplication>
#include <QStyle>

ThumbnailDelegate::ThumbnailDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

bool ThumbnailDelegate::Context::operator==(const Context& other) const
{
    return font == other.font && lineHeight == other.lineHeight && rect == other.rect && features == other.features
        && decorationPosition == other.decorationPosition && displayAlignment == other.displayAlignment
        && decorationAlignment == other.decorationAlignment && elideMode == other.elideMode
        && direction == other.direction && checkState == other.checkState && style == other.style;
}

ThumbnailDelegate::Context ThumbnailDelegate::contextOf(const QStyleOptionViewItem& option)
{
    Context context;
    context.font = option.font;
    context.lineHeight = option.fontMetrics.height();
    context.rect = option.rect.size();
    context.features = option.features;
    context.decorationPosition = option.decorationPosition;
    context.displayAlignment = option.displayAlignment;
    context.decorationAlignment = option.decorationAlignment;
    context.elideMode = option.textElideMode;
    context.direction = option.direction;
    context.checkState = option.checkState;
    context.style = option.widget ? option.widget->style() : QApplication::style();
    return context;
}

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // As the item delegate measures, with the style's layout of the text
    // done once for each text and picture size.
    const QVariant fixed = index.data(Qt::SizeHintRole);
    if (fixed.isValid())
        return fixed.toSize();
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);

    const Context context = contextOf(item);
    if (!(context == m_context)) {
        m_sizes.clear();
        m_context = context;
    }
    const Row row{ item.text, item.decorationSize, int(item.state), int(item.viewItemPosition) };
    const auto known = m_sizes.constFind(row);
    if (known != m_sizes.constEnd())
        return known.value();

    const QSize size = context.style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), item.widget);
    if (m_sizes.size() >= maximumRemembered)
        m_sizes.clear();
    m_sizes.insert(row, size);
    return size;
}
