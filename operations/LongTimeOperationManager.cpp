#include "operations/LongTimeOperationManager.h"

#include "operations/LongTimeOperationItem.h"

#include <QTreeWidget>

LongTimeOperationManager::LongTimeOperationManager(QTreeWidget* tree, QObject* parent)
    : QObject(parent)
    , tree(tree)
{
}

LongTimeOperationManager::~LongTimeOperationManager() = default;

void LongTimeOperationManager::retranslate() {}
void LongTimeOperationManager::populateContextMenu(QMenu*, QAction*) {}
void LongTimeOperationManager::setClearOperationsSetting(LirundaSettings::ClearOperationType type) { clearingMode = type; }
bool LongTimeOperationManager::loadSettings() { return false; }
void LongTimeOperationManager::saveSettings() {}
void LongTimeOperationManager::removeOperationItem(unsigned int) {}
void LongTimeOperationManager::clearTreeWidgetItem(unsigned int) {}
void LongTimeOperationManager::decorateTreeWidget(bool) {}
void LongTimeOperationManager::addLongTimeOperation(LongTimeOperationItem*) {}
void LongTimeOperationManager::addLongTimeOperationSubTree(LongTimeOperationItem*, QQueue<LongTimeOperationItem*>) {}
void LongTimeOperationManager::clearSuccessfulOperations() {}
void LongTimeOperationManager::clearFinishedOperations() {}
void LongTimeOperationManager::interfaceForClearSelectedItem() {}
void LongTimeOperationManager::initOperationSubTree(QTreeWidgetItem*, QQueue<LongTimeOperationItem*>) {}
void LongTimeOperationManager::updateStatusLabel(int) {}
void LongTimeOperationManager::updateInfoLabel(int) {}
void LongTimeOperationManager::abortOperation(int) {}
void LongTimeOperationManager::clearOperationItemImmediately(quint32) {}
