#ifndef LIRUNDA_OPERATIONS_LONGTIMEOPERATIONMANAGER_H
#define LIRUNDA_OPERATIONS_LONGTIMEOPERATIONMANAGER_H

#include "core/LirundaSettings.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>

class LongTimeOperationItem;
class OperationRowDelegate;
class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// The operations panel: every announced operation item becomes a row of the
// tree (an order gets a child row per step) with a progress bar and, for a
// top-level row, an abort button. Rows follow their items' texts and
// progress, are marked stopped when the operation ends and are removed on
// demand or by the clearing mode. The panel owns the items of its rows.
//
// Rows are numbered from 1; a number is never used twice. Every slot
// ignores a number whose row or item is gone; items are held through guarded
// pointers, so one deleted elsewhere is only gone.
//
// The progress bars and abort buttons are painted by the panel's delegate
// from the rows' data (the roles below): a widget per cell would make a
// large order freeze the window. Each top-level row's abort button stands
// for a QAction of its own, which the context menu offers too.
class LongTimeOperationManager : public QObject
{
    Q_OBJECT

public:
    enum Column {
        OperationColumn,
        CreationTimeColumn,
        DocumentColumn,
        StatusColumn,
        InformationColumn,
        ProgressColumn,
        AbortColumn,
        EmptyColumn,
        ColumnCount
    };

    // Data of the rows beyond their texts.
    enum Role {
        NumberRole = Qt::UserRole + 1, // OperationColumn: the row's number
        ProgressValueRole,             // ProgressColumn: none until the first progress
        ProgressMaximumRole,           // ProgressColumn: the bar's maximum (its minimum is 0)
        AbortRole                      // AbortColumn: whether the button is enabled; none without one
    };

    // The tree stays the caller's; the panel must go before it.
    LongTimeOperationManager(QTreeWidget* tree, QObject* parent);
    ~LongTimeOperationManager() override;

    void retranslate();
    // The action of a top-level row's abort button; none for a step's row.
    QAction* abortAction(const QTreeWidgetItem* row) const;
    // Fills the tree's context menu for its current row: the clear action
    // (bound to that row when it has stopped) and the row's abort action.
    void populateContextMenu(QMenu* menu, QAction* action);
    // What happens to a row when its operation stops; by default nothing.
    void setClearOperationsSetting(LirundaSettings::ClearOperationType type);
    LirundaSettings::ClearOperationType clearOperationsSetting() const { return clearingMode; }

    // The tree header's layout, kept in the settings store.
    bool loadSettings();
    void saveSettings();

    // The two halves of removing an operation: its item, its rows.
    void removeOperationItem(unsigned int number);
    void clearTreeWidgetItem(unsigned int number);

public slots:
    void decorateTreeWidget(bool settingsLoaded);
    void addLongTimeOperation(LongTimeOperationItem* newItem);
    void addLongTimeOperationSubTree(LongTimeOperationItem* rootItem, QQueue<LongTimeOperationItem*> subItems);
    void clearSuccessfulOperations();
    void clearFinishedOperations();
    // The context menu's clear action: the number is the action's data.
    void interfaceForClearSelectedItem();

signals:
    void clearItem(quint32 number);
    // The last row has gone.
    void empty();

protected slots:
    void initOperationSubTree(QTreeWidgetItem* rootTreeItem, QQueue<LongTimeOperationItem*> subItems);
    void updateStatusLabel(int number);
    void updateInfoLabel(int number);
    void abortOperation(int number);
    void clearOperationItemImmediately(quint32 number);

private:
    struct HeldItem
    {
        QPointer<LongTimeOperationItem> item;
        // The key of the reverse table, still known once the item is gone.
        const LongTimeOperationItem* address = nullptr;
    };

    // Takes the item under a new number, or gives 0 when it is held already.
    quint32 hold(LongTimeOperationItem* item);
    QTreeWidgetItem* newRow(quint32 number, LongTimeOperationItem* item, const QString& operationText) const;
    void followItem(quint32 number, LongTimeOperationItem* item);
    void updateProgress(quint32 number, int value);
    void removeWholeOperation(quint32 number);
    void forgetRow(QTreeWidgetItem* row);
    quint32 numberOfRow(const QTreeWidgetItem* row) const;
    quint32 numberOfItem(const LongTimeOperationItem* item) const;
    LongTimeOperationItem* itemOf(quint32 number) const;
    // Releases step items that found no row.
    void release(const QQueue<LongTimeOperationItem*>& subItems) const;
    // Widens a column the default layout sized to its title (the kind and
    // the creation time) for the texts of new rows at this depth, while the
    // layout is the panel's own: none stored, the user has not sized it.
    void fitColumn(int column, const QSet<QString>& texts, int depth);
    void fitColumns(const QList<QTreeWidgetItem*>& newRows, int depth);
    void watchColumn(int logicalIndex);

    quint32 counter = 0;
    QList<quint32> stoppedOperations;
    QHash<quint32, HeldItem> items;
    QHash<const LongTimeOperationItem*, quint32> itemNumbers;
    QPointer<QTreeWidget> tree;
    QHash<quint32, QTreeWidgetItem*> rows;
    QHash<quint32, QAction*> abortActions;
    LirundaSettings::ClearOperationType clearingMode = LirundaSettings::ClearNothing;
    QIcon abortIcon;
    OperationRowDelegate* delegate = nullptr;
    QSet<int> fittedColumns;
    bool fittingColumns = false;
};

#endif
