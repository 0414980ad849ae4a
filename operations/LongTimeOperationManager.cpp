#include "operations/LongTimeOperationManager.h"

#include "operations/LongTimeOperationItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <limits>

namespace {

const char headerStateKey[] = "OperationsPanel/headerState";

// The store and group of the panel's own key.
class PanelSettings : public QSettings
{
public:
    PanelSettings()
        : QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                    QCoreApplication::applicationName())
    {
        beginGroup(LirundaSettings::settingsPath());
        beginGroup(QStringLiteral("Main window"));
    }
};

int progressMaximumOf(const LongTimeOperationItem* item)
{
    return int(qMin<quint32>(item->taskProgressMaximum(), quint32(std::numeric_limits<int>::max())));
}

} // namespace

LongTimeOperationManager::LongTimeOperationManager(QTreeWidget* tree, QObject* parent)
    : QObject(parent)
    , tree(tree)
    , abortIcon(QStringLiteral(":/operationsPanel/abortOperation.png"))
{
    if (tree)
        tree->setColumnCount(ColumnCount);
    retranslate();
    decorateTreeWidget(loadSettings());
    connect(this, &LongTimeOperationManager::clearItem, this, &LongTimeOperationManager::clearOperationItemImmediately);
}

LongTimeOperationManager::~LongTimeOperationManager()
{
    saveSettings();
    // The rows go with the tree; the items are ours.
    for (LongTimeOperationItem* item : qAsConst(items)) {
        item->disconnect();
        delete item;
    }
    items.clear();
    rows.clear();
    tree.clear();
}

void LongTimeOperationManager::retranslate()
{
    if (!tree)
        return;
    tree->setHeaderLabels({ tr("Operation"), tr("Creation time"), tr("Document info"), tr("Status"),
                            tr("Information"), tr("Progress bar"), tr("Abort"), QString() });
}

void LongTimeOperationManager::decorateTreeWidget(bool settingsLoaded)
{
    if (!tree)
        return;
    QHeaderView* header = tree->header();
    header->setDefaultAlignment(Qt::AlignVCenter);
    header->setStretchLastSection(true);
    header->setCascadingSectionResizes(false);
    for (int column = OperationColumn; column <= ProgressColumn; ++column)
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    header->setSectionResizeMode(AbortColumn, QHeaderView::ResizeToContents);
    tree->resizeColumnToContents(AbortColumn);
    header->setSectionResizeMode(AbortColumn, QHeaderView::Fixed);
    if (settingsLoaded)
        return;
    tree->resizeColumnToContents(OperationColumn);
    tree->resizeColumnToContents(CreationTimeColumn);
    tree->resizeColumnToContents(ProgressColumn);
    tree->setColumnWidth(DocumentColumn, 280);
    tree->setColumnWidth(StatusColumn, 200);
    tree->setColumnWidth(InformationColumn, 280);
}

bool LongTimeOperationManager::loadSettings()
{
    const QVariant state = PanelSettings().value(QLatin1String(headerStateKey));
    if (state.isNull())
        return false;
    if (tree)
        tree->header()->restoreState(state.toByteArray());
    return true;
}

void LongTimeOperationManager::saveSettings()
{
    if (!tree)
        return;
    PanelSettings store;
    store.setValue(QLatin1String(headerStateKey), tree->header()->saveState());
    store.sync();
}

void LongTimeOperationManager::setClearOperationsSetting(LirundaSettings::ClearOperationType type)
{
    clearingMode = type;
}

QList<QString> LongTimeOperationManager::rowTexts(LongTimeOperationItem* item, const QString& operationText) const
{
    return { operationText,
             item->creationTime().toString(Qt::TextDate),
             item->documentTitle(),
             item->taskStatus(),
             item->taskInfo(),
             QString(),
             QString(),
             QString() };
}

// Status and information texts and the progress bar follow the item.
void LongTimeOperationManager::followItem(quint32 number, LongTimeOperationItem* item, QTreeWidgetItem* row)
{
    connect(item, &LongTimeOperationItem::statusChanged, this, [this, number] { updateStatusLabel(int(number)); });
    connect(item, &LongTimeOperationItem::infoChanged, this, [this, number] { updateInfoLabel(int(number)); });

    auto* bar = new QProgressBar;
    bar->setRange(0, progressMaximumOf(item));
    bar->setTextVisible(false);
    connect(item, &LongTimeOperationItem::progressChanged, bar, &QProgressBar::setValue);
    tree->setItemWidget(row, ProgressColumn, bar);
}

void LongTimeOperationManager::addLongTimeOperation(LongTimeOperationItem* newItem)
{
    // An item is held once; a second announcement would make two owners.
    if (!newItem || !tree || numberOfItem(newItem))
        return;
    const quint32 number = ++counter;
    items.insert(number, newItem);

    QString operationText = LongTimeOperationItem::expandTaskType(newItem->taskType());
    if (newItem->taskType() == LongTimeOperationItem::Order) {
        operationText = QStringLiteral("%1-%2").arg(operationText, newItem->documentTitle());
        newItem->setDocumentTitle(QString());
    }
    auto* row = new QTreeWidgetItem(tree, QStringList(rowTexts(newItem, operationText)));
    rows.insert(number, row);
    followItem(number, newItem, row);

    auto* button = new QToolButton;
    button->setPalette(QPalette(QColor(Qt::transparent)));
    button->setAutoRaise(true);
    auto* action = new QAction(abortIcon, tr("Abort operation"), button);
    button->setDefaultAction(action);
    connect(action, &QAction::triggered, this, [this, number] { abortOperation(int(number)); });
    // The end of the operation takes the same road as a press of the button.
    connect(newItem, &LongTimeOperationItem::finished, action, &QAction::trigger);
    tree->setItemWidget(row, AbortColumn, button);
}

void LongTimeOperationManager::addLongTimeOperationSubTree(LongTimeOperationItem* rootItem,
                                                           QQueue<LongTimeOperationItem*> subItems)
{
    const quint32 number = numberOfItem(rootItem);
    if (!number)
        return;
    QTreeWidgetItem* row = rows.value(number);
    if (!row || !tree)
        return;
    if (auto* bar = qobject_cast<QProgressBar*>(tree->itemWidget(row, ProgressColumn)))
        bar->setRange(0, progressMaximumOf(rootItem));
    if (!subItems.isEmpty())
        initOperationSubTree(row, subItems);
}

void LongTimeOperationManager::initOperationSubTree(QTreeWidgetItem* rootTreeItem,
                                                    QQueue<LongTimeOperationItem*> subItems)
{
    if (!rootTreeItem || !tree)
        return;
    for (LongTimeOperationItem* step : qAsConst(subItems)) {
        if (!step || numberOfItem(step))
            continue;
        const quint32 number = ++counter;
        items.insert(number, step);
        auto* row = new QTreeWidgetItem(
            QStringList(rowTexts(step, LongTimeOperationItem::expandTaskType(step->taskType()))));
        rows.insert(number, row);
        rootTreeItem->addChild(row);
        followItem(number, step, row);
    }
}

void LongTimeOperationManager::updateStatusLabel(int number)
{
    LongTimeOperationItem* item = items.value(quint32(number));
    QTreeWidgetItem* row = rows.value(quint32(number));
    if (!item || !row)
        return;
    row->setForeground(StatusColumn, item->isCriticalTaskStatus() ? QBrush(Qt::red) : QBrush(Qt::black));
    row->setText(StatusColumn, item->taskStatus());
}

void LongTimeOperationManager::updateInfoLabel(int number)
{
    LongTimeOperationItem* item = items.value(quint32(number));
    QTreeWidgetItem* row = rows.value(quint32(number));
    if (!item || !row)
        return;
    row->setText(InformationColumn, item->taskInfo());
}

void LongTimeOperationManager::abortOperation(int signedNumber)
{
    const quint32 number = quint32(signedNumber);
    LongTimeOperationItem* item = items.value(number);
    if (!item)
        return;
    bool failed = false;
    if (!item->isStopped()) {
        // Pressed by the user: the row says so at once, the task hears it in
        // the next turn (or when the row goes, whichever comes first).
        item->setTaskStatus(tr("Operation aborted"));
        QTimer::singleShot(0, item, &LongTimeOperationItem::abortOperation);
    } else {
        failed = item->isFailed();
    }

    QTreeWidgetItem* row = rows.value(number);
    if (!row)
        return;
    if (QAction* action = abortActionOfRow(row))
        action->setEnabled(false);
    if (!stoppedOperations.contains(number))
        stoppedOperations.append(number);

    if (clearingMode == LirundaSettings::ClearAll || (clearingMode == LirundaSettings::ClearNotFailed && !failed))
        emit clearItem(number);
}

void LongTimeOperationManager::removeOperationItem(unsigned int number)
{
    LongTimeOperationItem* item = items.take(number);
    if (!item)
        return;
    item->disconnect();
    item->deleteLater();
}

void LongTimeOperationManager::forgetRow(QTreeWidgetItem* row)
{
    for (int column = 0; column < ColumnCount; ++column) {
        if (tree && tree->itemWidget(row, column))
            tree->removeItemWidget(row, column);
    }
    rows.remove(numberOfRow(row));
}

void LongTimeOperationManager::clearTreeWidgetItem(unsigned int number)
{
    QTreeWidgetItem* row = rows.value(number);
    if (!row)
        return;
    // Cell widgets are found through the tree: remove them before the rows
    // leave it.
    for (int i = 0; i < row->childCount(); ++i)
        forgetRow(row->child(i));
    forgetRow(row);
    if (QTreeWidgetItem* parent = row->parent())
        parent->removeChild(row);
    else if (tree)
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(row));
    delete row;
    if (rows.isEmpty())
        emit empty();
}

void LongTimeOperationManager::removeWholeOperation(quint32 number)
{
    stoppedOperations.removeAll(number);
    // An abort the user asked for still waits for its turn: it reaches the
    // task now, before the item goes.
    if (LongTimeOperationItem* item = items.value(number)) {
        if (!item->isStopped())
            item->abortOperation();
    }
    removeOperationItem(number);
    if (QTreeWidgetItem* row = rows.value(number)) {
        for (int i = 0; i < row->childCount(); ++i)
            removeOperationItem(numberOfRow(row->child(i)));
    }
    clearTreeWidgetItem(number);
}

void LongTimeOperationManager::clearOperationItemImmediately(quint32 number)
{
    if (stoppedOperations.isEmpty())
        return;
    removeWholeOperation(number);
}

void LongTimeOperationManager::clearSuccessfulOperations()
{
    const QList<quint32> stopped = stoppedOperations;
    for (quint32 number : stopped) {
        LongTimeOperationItem* item = items.value(number);
        if (!item || item->isFailed())
            continue;
        removeWholeOperation(number);
    }
}

void LongTimeOperationManager::clearFinishedOperations()
{
    const QList<quint32> stopped = stoppedOperations;
    for (quint32 number : stopped)
        removeWholeOperation(number);
}

void LongTimeOperationManager::interfaceForClearSelectedItem()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const quint32 number = action->data().toUInt();
    if (!stoppedOperations.contains(number))
        return;
    removeWholeOperation(number);
}

void LongTimeOperationManager::populateContextMenu(QMenu* menu, QAction* action)
{
    if (!tree || !menu || !action || tree->selectedItems().size() != 1)
        return;
    QTreeWidgetItem* row = tree->currentItem();
    const quint32 number = row ? numberOfRow(row) : 0;
    if (number && stoppedOperations.contains(number)) {
        action->setEnabled(true);
        action->setData(number);
        connect(action, &QAction::triggered, this, &LongTimeOperationManager::interfaceForClearSelectedItem,
                Qt::UniqueConnection);
    } else {
        action->setEnabled(false);
        action->disconnect();
    }
    if (!number || row->parent())
        return;
    menu->addAction(action);
    if (QAction* abort = abortActionOfRow(row))
        menu->addAction(abort);
}

quint32 LongTimeOperationManager::numberOfRow(const QTreeWidgetItem* row) const
{
    return rows.key(const_cast<QTreeWidgetItem*>(row), 0);
}

quint32 LongTimeOperationManager::numberOfItem(const LongTimeOperationItem* item) const
{
    return items.key(const_cast<LongTimeOperationItem*>(item), 0);
}

QAction* LongTimeOperationManager::abortActionOfRow(QTreeWidgetItem* row) const
{
    auto* button = tree ? qobject_cast<QToolButton*>(tree->itemWidget(row, AbortColumn)) : nullptr;
    return button ? button->defaultAction() : nullptr;
}
