#include "viewer/DocumentWidget.h"

#include "core/MemoryManager.h"

#include <QDebug>
#include <QTabWidget>

DocumentWidget::DocumentWidget(OrderDesk* desk, const QUrl& url, double sessionStatusQueryPeriodInMinutes,
                               int pageNumber, int pagesCount, bool printAllowed, bool copyAllowed,
                               bool orderAllowed, QWidget* parent)
    : QWidget(parent)
    , m_orderDesk(desk)
    , m_documentUrl(url)
    , m_firstPage(pageNumber)
    , m_pagesCount(pagesCount)
    , m_printAllowed(printAllowed)
    , m_copyAllowed(copyAllowed)
    , m_orderAllowed(orderAllowed)
    , m_sessionPeriod(sessionStatusQueryPeriodInMinutes * 60000)
{
    // The registry's entry turns null by itself when the viewer goes.
    MemoryManager::instance()->registerMemoryUser(this);
}

DocumentWidget::~DocumentWidget() = default;

int DocumentWidget::memoryUserPriority()
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(ancestor)) {
            QWidget* current = tabs->currentWidget();
            return current && (current == this || current->isAncestorOf(this)) ? 1 : 2;
        }
    }
    return 2;
}

unsigned int DocumentWidget::freeMemoryAsPossible(unsigned int required)
{
    // No page images are cached yet, so there is nothing to give back.
    const unsigned int freed = 0;
    qDebug().noquote() << QStringLiteral("Requested resources collector. Required %1 bytes. Freed: %2")
                              .arg(required)
                              .arg(freed);
    return freed;
}
