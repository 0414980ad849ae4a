#include "viewer/LabelDelegate.h"

#include "core/SafeRichText.h"
#include "viewer/ResourceFreeTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>

LabelDelegate::LabelDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void LabelDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(plainTextRole).toBool()) {
        option->features &= ~QStyleOptionViewItem::WrapText;
        option->textElideMode = Qt::ElideRight;
    }
}

QSize LabelDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(plainTextRole).toBool())
        return QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);

    ResourceFreeTextDocument document;
    document.setHtml(safeRichText::fromMarkup(item.text));
    document.setTextWidth(item.rect.width());
    return QSize(int(document.idealWidth()), int(document.size().height()));
}

void LabelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(plainTextRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();

    ResourceFreeTextDocument document;
    document.setHtml(safeRichText::fromMarkup(item.text));
    // The style draws background, selection, focus and icon; the text is ours.
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter);

    QAbstractTextDocumentLayout::PaintContext context;
    if (item.state & QStyle::State_Selected)
        context.palette.setColor(QPalette::Text, item.palette.color(QPalette::Active, QPalette::HighlightedText));

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    painter->save();
    painter->translate(textRect.topLeft());
    painter->setClipRect(textRect.translated(-textRect.topLeft()), Qt::ReplaceClip);
    document.documentLayout()->draw(painter, context);
    painter->restore();
}
