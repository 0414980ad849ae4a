/*
 * Shows operations as rows of a tree and owns their items. A number ties the parts together:
 * hold() gives it to an item, the row carries it in NumberRole, and the maps lead from it to item,
 * row and abort action; 0 stands for none. Changes of an item reach its row through the
 * connections of followItem(). The end of a top-level operation and a press of its abort button
 * both arrive in abortOperation(), which lists the number as stopped and, depending on the
 * clearing mode, has removeWholeOperation() drop items, actions and rows.
 */
#include "operations/LongTimeOperationManager.h"

#include "operations/LongTimeOperationItem.h"
#include "operations/OperationRowDelegate.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTimer>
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
        // The groups nest, so a key is stored below settingsPath() and then "Main window";
        // changing either loses sight of the saved header.
        beginGroup(LirundaSettings::settingsPath());
        beginGroup(QStringLiteral("Main window"));
    }
};

// Row data holds the maximum as an int: 3000000000 becomes 2147483647 here, where a plain cast
// would turn it negative.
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
    if (tree) {
        tree->setColumnCount(ColumnCount);
        // The delegate goes with the tree; the rows it paints stay there too.
        delegate = new OperationRowDelegate(tree, abortIcon);
        tree->setItemDelegate(delegate);
        // A click may come from the abort column, but the number is kept in the first one. Steps
        // have no action of their own, so a click on them finds none.
        connect(delegate, &OperationRowDelegate::abortClicked, this, [this](const QModelIndex& index) {
            const QModelIndex first = index.sibling(index.row(), OperationColumn);
            if (QAction* action = abortActions.value(first.data(NumberRole).toUInt()))
                action->trigger();
        });
        // Its rows go with it.
        connect(tree, &QObject::destroyed, this, [this] { rows.clear(); });
    }
    // The titles come first because decorateTreeWidget() sizes columns to their contents, and the
    // tree has only its titles to measure so far. The resize signal is connected after both, so
    // restoring or setting widths here does not pass for the user's doing.
    retranslate();
    decorateTreeWidget(loadSettings());
    if (tree)
        connect(tree->header(), &QHeaderView::sectionResized, this, &LongTimeOperationManager::watchColumn);
    connect(this, &LongTimeOperationManager::clearItem, this, &LongTimeOperationManager::clearOperationItemImmediately);
}

LongTimeOperationManager::~LongTimeOperationManager()
{
    saveSettings();
    // The rows go with the tree; the items are ours, unless someone else
    // has deleted one already.
    for (const HeldItem& held : qAsConst(items)) {
        if (LongTimeOperationItem* item = held.item.data()) {
            // Silenced first, so that nothing connected to the item hears of its deletion.
            item->disconnect();
            delete item;
        }
    }
    items.clear();
    itemNumbers.clear();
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

// Runs after loadSettings(): a saved header state carries resize modes too, and the ones set here
// have to win. The default widths apply only when no state was stored.
void LongTimeOperationManager::decorateTreeWidget(bool settingsLoaded)
{
    if (!tree)
        return;
    fittingColumns = true;
    QHeaderView* header = tree->header();
    header->setDefaultAlignment(Qt::AlignVCenter);
    header->setStretchLastSection(true);
    header->setCascadingSectionResizes(false);
    for (int column = OperationColumn; column <= ProgressColumn; ++column)
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    // Sized once to its contents, then fixed, so the user cannot drag this column.
    header->setSectionResizeMode(AbortColumn, QHeaderView::ResizeToContents);
    tree->resizeColumnToContents(AbortColumn);
    header->setSectionResizeMode(AbortColumn, QHeaderView::Fixed);
    if (!settingsLoaded) {
        tree->resizeColumnToContents(OperationColumn);
        tree->resizeColumnToContents(CreationTimeColumn);
        tree->resizeColumnToContents(ProgressColumn);
        tree->setColumnWidth(DocumentColumn, 280);
        tree->setColumnWidth(StatusColumn, 200);
        tree->setColumnWidth(InformationColumn, 280);
        // Sized to their titles, these would cut the rows' kinds and times:
        // they grow to fit them until the user sizes them.
        fittedColumns = { OperationColumn, CreationTimeColumn };
    }
    fittingColumns = false;
}

// Widens a column to the longest of the texts and never narrows it. Only the operation column is
// indented: with an indentation of 20, decorated roots and depth 1, a text 90 wide needs 20 * (1 +
// 1) + 90 = 130.
void LongTimeOperationManager::fitColumn(int column, const QSet<QString>& texts, int depth)
{
    if (!fittedColumns.contains(column) || !tree || !delegate)
        return;
    const int indentation =
        column == OperationColumn ? tree->indentation() * (depth + (tree->rootIsDecorated() ? 1 : 0)) : 0;
    int needed = 0;
    for (const QString& text : texts)
        needed = qMax(needed, indentation + delegate->textWidth(text));
    if (needed <= tree->columnWidth(column))
        return;
    // The flag tells watchColumn() that this resize is the panel's own; without it the first fit
    // would end the fitting.
    fittingColumns = true;
    tree->setColumnWidth(column, needed);
    fittingColumns = false;
}

// Rows of one order share a few texts: each is measured once.
void LongTimeOperationManager::fitColumns(const QList<QTreeWidgetItem*>& newRows, int depth)
{
    for (int column : { int(OperationColumn), int(CreationTimeColumn) }) {
        if (!fittedColumns.contains(column))
            continue;
        QSet<QString> texts;
        for (const QTreeWidgetItem* row : newRows)
            texts.insert(row->text(column));
        fitColumn(column, texts, depth);
    }
}

// A resize outside the panel's own fitting ends the automatic growth of that column, so the user's
// width stays.
void LongTimeOperationManager::watchColumn(int logicalIndex)
{
    if (!fittingColumns)
        fittedColumns.remove(logicalIndex);
}

// True means that a stored state was found, which makes decorateTreeWidget() leave the widths
// alone.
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

// Read when an operation stops; rows that have already stopped stay until they are cleared by
// hand.
void LongTimeOperationManager::setClearOperationsSetting(LirundaSettings::ClearOperationType type)
{
    clearingMode = type;
}

// Takes ownership and returns the item's new number, or 0 if there was nothing to take. Callers
// must not build a row for 0.
quint32 LongTimeOperationManager::hold(LongTimeOperationItem* item)
{
    // An item is held once; a second announcement would make two owners.
    if (!item || numberOfItem(item))
        return 0;
    const quint32 number = ++counter;
    items.insert(number, HeldItem { item, item });
    itemNumbers.insert(item, number);
    return number;
}

// The row is not in the tree or in the map yet; the caller does both.
QTreeWidgetItem* LongTimeOperationManager::newRow(quint32 number, LongTimeOperationItem* item,
                                                  const QString& operationText) const
{
    auto* row = new QTreeWidgetItem(QStringList { operationText, item->creationTime().toString(Qt::TextDate),
                                                  item->documentTitle(), item->taskStatus(), item->taskInfo() });
    row->setData(OperationColumn, NumberRole, number);
    // The bar shows nothing until the item's first progress.
    row->setData(ProgressColumn, ProgressMaximumRole, progressMaximumOf(item));
    return row;
}

// Status and information texts and the progress follow the item.
void LongTimeOperationManager::followItem(quint32 number, LongTimeOperationItem* item)
{
    // The slots capture the number and not the row, so a change that comes after the row has gone
    // finds nothing and is dropped.
    connect(item, &LongTimeOperationItem::statusChanged, this, [this, number] { updateStatusLabel(int(number)); });
    connect(item, &LongTimeOperationItem::infoChanged, this, [this, number] { updateInfoLabel(int(number)); });
    connect(item, &LongTimeOperationItem::progressChanged, this,
            [this, number](int value) { updateProgress(number, value); });
}

// Adds a top-level row with an abort action. Without a tree the item is not taken and stays the
// caller's.
void LongTimeOperationManager::addLongTimeOperation(LongTimeOperationItem* newItem)
{
    if (!newItem || !tree)
        return;
    const quint32 number = hold(newItem);
    if (!number)
        return;

    QString operationText = LongTimeOperationItem::expandTaskType(newItem->taskType());
    // An order shows its title beside its kind, as in "Order-1250" for the title "1250". The title
    // is then cleared before newRow() reads it, which leaves the document column blank.
    if (newItem->taskType() == LongTimeOperationItem::Order) {
        operationText = QStringLiteral("%1-%2").arg(operationText, newItem->documentTitle());
        newItem->setDocumentTitle(QString());
    }
    QTreeWidgetItem* row = newRow(number, newItem, operationText);

    auto* action = new QAction(abortIcon, tr("Abort operation"), this);
    abortActions.insert(number, action);
    row->setData(AbortColumn, AbortRole, true);
    row->setData(AbortColumn, Qt::ToolTipRole, action->toolTip());
    connect(action, &QAction::triggered, this, [this, number] { abortOperation(int(number)); });
    // The painted button shows the action's state.
    connect(action, &QAction::changed, this, [this, number, action] {
        // Looked up afresh each time: the row may have been cleared while the action still awaits
        // its deletion.
        if (QTreeWidgetItem* shown = rows.value(number))
            shown->setData(AbortColumn, AbortRole, action->isEnabled());
    });
    // The end of the operation takes the same road as a press of the button.
    connect(newItem, &LongTimeOperationItem::finished, action, &QAction::trigger);

    tree->addTopLevelItem(row);
    rows.insert(number, row);
    followItem(number, newItem);
    fitColumns({ row }, 0);
}

// Refreshes the maximum of an operation already shown and adds its steps below it. The root has to
// have been added before; an empty queue changes only the maximum.
void LongTimeOperationManager::addLongTimeOperationSubTree(LongTimeOperationItem* rootItem,
                                                           QQueue<LongTimeOperationItem*> subItems)
{
    const quint32 number = numberOfItem(rootItem);
    QTreeWidgetItem* row = number ? rows.value(number) : nullptr;
    if (!row || !tree) {
        // Announced to the panel, they are its own even without a row.
        release(subItems);
        return;
    }
    const int maximum = progressMaximumOf(rootItem);
    row->setData(ProgressColumn, ProgressMaximumRole, maximum);
    // A value beyond the new maximum empties the bar, as a progress bar's
    // new range does.
    const QVariant value = row->data(ProgressColumn, ProgressValueRole);
    // With 5 shown and a new maximum of 3, the stored value is dropped until the next progress.
    if (value.isValid() && value.toInt() > maximum)
        row->setData(ProgressColumn, ProgressValueRole, QVariant());
    if (!subItems.isEmpty())
        initOperationSubTree(row, subItems);
}

// Takes over the steps and gives each a number, a row and connections, but no abort action: steps
// go when their operation is cleared.
void LongTimeOperationManager::initOperationSubTree(QTreeWidgetItem* rootTreeItem,
                                                    QQueue<LongTimeOperationItem*> subItems)
{
    if (!rootTreeItem || !tree || !numberOfRow(rootTreeItem)) {
        release(subItems);
        return;
    }
    // All rows enter the tree at once: one insertion for the view, however
    // many steps.
    QList<QTreeWidgetItem*> children;
    children.reserve(subItems.size());
    // Each kind is translated once, however many steps share it.
    QHash<int, QString> kindTexts;
    for (LongTimeOperationItem* step : qAsConst(subItems)) {
        const quint32 number = hold(step);
        // A null entry or a step already held gets no second row.
        if (!number)
            continue;
        auto kind = kindTexts.find(step->taskType());
        if (kind == kindTexts.end())
            kind = kindTexts.insert(step->taskType(), LongTimeOperationItem::expandTaskType(step->taskType()));
        QTreeWidgetItem* row = newRow(number, step, kind.value());
        rows.insert(number, row);
        children.append(row);
        followItem(number, step);
    }
    rootTreeItem->addChildren(children);

    // Steps below a top-level row are at depth 1; each further ancestor adds one, which
    // fitColumn() turns into indentation.
    int depth = 1;
    for (QTreeWidgetItem* parent = rootTreeItem->parent(); parent; parent = parent->parent())
        ++depth;
    fitColumns(children, depth);
}

// Disposes of steps that got no row. A step already held is skipped, since removeOperationItem()
// or the destructor deletes it.
void LongTimeOperationManager::release(const QQueue<LongTimeOperationItem*>& subItems) const
{
    for (LongTimeOperationItem* step : subItems) {
        if (step && !numberOfItem(step))
            step->deleteLater();
    }
}

void LongTimeOperationManager::updateStatusLabel(int number)
{
    LongTimeOperationItem* item = itemOf(quint32(number));
    QTreeWidgetItem* row = rows.value(quint32(number));
    if (!item || !row)
        return;
    // Set on every change, so that an ordinary status after a critical one turns black again.
    row->setForeground(StatusColumn, item->isCriticalTaskStatus() ? QBrush(Qt::red) : QBrush(Qt::black));
    row->setText(StatusColumn, item->taskStatus());
}

void LongTimeOperationManager::updateInfoLabel(int number)
{
    LongTimeOperationItem* item = itemOf(quint32(number));
    QTreeWidgetItem* row = rows.value(quint32(number));
    if (!item || !row)
        return;
    row->setText(InformationColumn, item->taskInfo());
}

// A value outside the bar's range is ignored, as a progress bar does.
void LongTimeOperationManager::updateProgress(quint32 number, int value)
{
    QTreeWidgetItem* row = rows.value(number);
    if (!row)
        return;
    const int maximum = row->data(ProgressColumn, ProgressMaximumRole).toInt();
    // With a maximum of 100, a value of 100 is stored and 101 is ignored; with a maximum of 0 no
    // value is refused.
    if ((value < 0 || value > maximum) && maximum != 0)
        return;
    row->setData(ProgressColumn, ProgressValueRole, value);
}

// Serves both the abort button and the natural end of an operation, told apart by isStopped().
// Either way the action is disabled and the number is listed as stopped, which later clearing
// relies on.
void LongTimeOperationManager::abortOperation(int signedNumber)
{
    const quint32 number = quint32(signedNumber);
    LongTimeOperationItem* item = itemOf(number);
    if (!item)
        return;
    bool failed = false;
    if (!item->isStopped()) {
        // Pressed by the user: the row says so at once, the task hears it in
        // the next turn (or when the row goes, whichever comes first).
        item->setTaskStatus(tr("Operation aborted"));
        // The item is the timer's context, so the call is dropped if the item is deleted first.
        QTimer::singleShot(0, item, &LongTimeOperationItem::abortOperation);
    } else {
        // Asked only of an operation that ended by itself. One aborted by the user keeps false
        // here, so ClearNotFailed clears its row at once although the item still counts as failed.
        failed = item->isFailed();
    }

    if (!rows.contains(number))
        return;
    if (QAction* action = abortActions.value(number))
        action->setEnabled(false);
    // The list holds a number once, even if the action is triggered again.
    if (!stoppedOperations.contains(number))
        stoppedOperations.append(number);

    // Kept last: the connected slot runs within this call and takes the row and the action away.
    if (clearingMode == LirundaSettings::ClearAll || (clearingMode == LirundaSettings::ClearNotFailed && !failed))
        emit clearItem(number);
}

// Gives up one item. The row is untouched, so clearTreeWidgetItem() can still find it by its
// number.
void LongTimeOperationManager::removeOperationItem(unsigned int number)
{
    const HeldItem held = items.take(number);
    // The address may have been reused: if item 3 was deleted elsewhere and item 7 now lives
    // there, removing 3 must leave the entry for 7.
    if (held.address && itemNumbers.value(held.address) == number)
        itemNumbers.remove(held.address);
    LongTimeOperationItem* item = held.item.data();
    if (!item)
        return;
    item->disconnect();
    // Deferred because the item may be in the middle of stop(), emitting finished, and still has
    // to run its last line.
    item->deleteLater();
}

void LongTimeOperationManager::forgetRow(QTreeWidgetItem* row)
{
    // Read before the row leaves the map, since numberOfRow() answers 0 for a row the map does not
    // hold.
    const quint32 number = numberOfRow(row);
    rows.remove(number);
    // Later: the action may be the one that is being triggered.
    if (QAction* action = abortActions.take(number)) {
        action->disconnect(this);
        action->deleteLater();
    }
}

// Removes the row with its steps and reports when the panel has become empty.
void LongTimeOperationManager::clearTreeWidgetItem(unsigned int number)
{
    QTreeWidgetItem* row = rows.value(number);
    if (!row)
        return;
    // Deleting the row deletes its children too, so their entries must leave the map first or they
    // would point to freed rows.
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

// Clears an operation in a fixed order: pending abort, items, then rows. The steps' numbers are
// read from the child rows, so the rows have to go last.
void LongTimeOperationManager::removeWholeOperation(quint32 number)
{
    stoppedOperations.removeAll(number);
    // An abort the user asked for still waits for its turn: it reaches the
    // task now, before the item goes.
    if (LongTimeOperationItem* item = itemOf(number)) {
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
    // abortOperation() lists the number before it emits clearItem, so the list is not empty on
    // that path.
    if (stoppedOperations.isEmpty())
        return;
    removeWholeOperation(number);
}

// Operations the user aborted stay, unless their task had reported success, because an item counts
// as failed until then.
void LongTimeOperationManager::clearSuccessfulOperations()
{
    // A copy, because removeWholeOperation() takes numbers out of the list during the loop.
    const QList<quint32> stopped = stoppedOperations;
    for (quint32 number : stopped) {
        LongTimeOperationItem* item = itemOf(number);
        if (!item || item->isFailed())
            continue;
        removeWholeOperation(number);
    }
}

// Clears every stopped operation, failed and aborted ones included, as well as those whose item
// was deleted elsewhere.
void LongTimeOperationManager::clearFinishedOperations()
{
    const QList<quint32> stopped = stoppedOperations;
    for (quint32 number : stopped)
        removeWholeOperation(number);
}

// Works only as a slot of the menu action: the number comes from the sender's data, put there by
// populateContextMenu().
void LongTimeOperationManager::interfaceForClearSelectedItem()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const quint32 number = action->data().toUInt();
    // The operation may have been cleared between the opening of the menu and the click.
    if (!stoppedOperations.contains(number))
        return;
    removeWholeOperation(number);
}

// Adds the clear and abort actions for a single selected top-level row. The clear action is the
// caller's and is used again for each menu, so its state, number and connection are set anew each
// time.
void LongTimeOperationManager::populateContextMenu(QMenu* menu, QAction* action)
{
    if (!tree || !menu || !action || tree->selectedItems().size() != 1)
        return;
    QTreeWidgetItem* row = tree->currentItem();
    const quint32 number = numberOfRow(row);
    if (number && stoppedOperations.contains(number)) {
        action->setEnabled(true);
        action->setData(number);
        // Unique, because the same action comes back with each menu; a second connection would run
        // the slot twice per click.
        connect(action, &QAction::triggered, this, &LongTimeOperationManager::interfaceForClearSelectedItem,
                Qt::UniqueConnection);
    } else {
        action->setEnabled(false);
        // Cuts all connections of the action, including any the caller has made.
        action->disconnect();
    }
    // The number is tested first: it is 0 when there is no current row, and then the row must not
    // be used.
    if (!number || row->parent())
        return;
    menu->addAction(action);
    if (QAction* abort = abortAction(row))
        menu->addAction(abort);
}

QAction* LongTimeOperationManager::abortAction(const QTreeWidgetItem* row) const
{
    return abortActions.value(numberOfRow(row));
}

// Answers 0 for a null row and for one that forgetRow() has dropped, even though the row still
// carries its old number.
quint32 LongTimeOperationManager::numberOfRow(const QTreeWidgetItem* row) const
{
    if (!row)
        return 0;
    const quint32 number = row->data(OperationColumn, NumberRole).toUInt();
    return number && rows.value(number) == row ? number : 0;
}

quint32 LongTimeOperationManager::numberOfItem(const LongTimeOperationItem* item) const
{
    if (!item)
        return 0;
    const quint32 number = itemNumbers.value(item, 0);
    // A number whose item was deleted elsewhere names no item, whatever
    // now lives at that address.
    return number && items.value(number).item.data() == item ? number : 0;
}

// Null for an unknown number and for an item deleted elsewhere; callers have to check.
LongTimeOperationItem* LongTimeOperationManager::itemOf(quint32 number) const
{
    return items.value(number).item.data();
}
