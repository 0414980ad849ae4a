#include "core/MyStyle.h"

#include <QPainter>
#include <QStyleOption>

MyStyle::MyStyle() = default;

const QPixmap& MyStyle::closeNormal() const
{
    if (m_closeNormal.isNull())
        m_closeNormal.load(QStringLiteral(":/operationsPanel/abortOperation.png"));
    return m_closeNormal;
}

const QPixmap& MyStyle::closeActive() const
{
    if (m_closeActive.isNull())
        m_closeActive.load(QStringLiteral(":/icons/actions/CloseTab.png"));
    return m_closeActive;
}

int MyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == QStyle::PM_SmallIconSize)
        return 16;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void MyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    if (element != QStyle::PE_IndicatorTabClose || !option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QPoint origin = option->rect.topLeft();
    const QStyle::State active = QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_Raised;
    if (option->state & active)
        painter->drawPixmap(QRect(origin.x() - 2, origin.y() - 2, 16, 15), closeActive());
    else
        painter->drawPixmap(QRect(origin.x(), origin.y(), 12, 11), closeNormal());
}
