#include "operations/OrderDesk.h"

#include <QWidget>

OrderDesk::OrderDesk(LongTimeOperationManager* manager, QWidget* parent)
    : QObject(parent)
{
    // The operations panel takes the desk's operations once it exists.
    Q_UNUSED(manager)
}

OrderDesk::~OrderDesk() = default;
