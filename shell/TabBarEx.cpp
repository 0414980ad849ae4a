#include "shell/TabBarEx.h"

#include <QMouseEvent>

TabBarEx::TabBarEx(QWidget* parent)
    : QTabBar(parent)
{
    connect(this, &QTabBar::currentChanged, this, &TabBarEx::validateTabSizes);
}

QSize TabBarEx::tabSizeHint(int index) const
{
    QSize hint = QTabBar::tabSizeHint(index);
    hint.setWidth(tabWidth);
    hint.setHeight(qMax(hint.height(), minimumTabHeight));
    return hint;
}

void TabBarEx::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        const int index = tabAt(event->pos());
        if (index != -1) {
            emit closeTab(index);
            return;
        }
    }
    QTabBar::mouseReleaseEvent(event);
}

void TabBarEx::validateTabSizes()
{
    // Setting the icon size lays the tabs out again at the fixed width.
    setIconSize(iconSize());
}
