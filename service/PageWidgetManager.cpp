#include "service/PageWidgetManager.h"

PageWidgetManager::PageWidgetManager(QObject* parent)
    : QObject(parent)
{
}
