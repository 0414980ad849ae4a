#ifndef LIRUNDA_OPERATIONS_LONGTIMEOPERATIONMANAGER_H
#define LIRUNDA_OPERATIONS_LONGTIMEOPERATIONMANAGER_H

#include "core/LirundaSettings.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>

class LongTimeOperationItem;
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
// ignores a number whose row or item is gone.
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

    // The tree stays the caller's; the panel must go before it.
    LongTimeOperationManager(QTreeWidget* tree, QObject* parent);
    ~LongTimeOperationManager() override;

    void retranslate();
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
    QList<QString> rowTexts(LongTimeOperationItem* item, const QString& operationText) const;
    void followItem(quint32 number, LongTimeOperationItem* item, QTreeWidgetItem* row);
    void removeWholeOperation(quint32 number);
    // Removes the cell widgets of a row and forgets its number.
    void forgetRow(QTreeWidgetItem* row);
    quint32 numberOfRow(const QTreeWidgetItem* row) const;
    quint32 numberOfItem(const LongTimeOperationItem* item) const;
    QAction* abortActionOfRow(QTreeWidgetItem* row) const;

    quint32 counter = 0;
    QList<quint32> stoppedOperations;
    QHash<quint32, LongTimeOperationItem*> items;
    QPointer<QTreeWidget> tree;
    QHash<quint32, QTreeWidgetItem*> rows;
    LirundaSettings::ClearOperationType clearingMode = LirundaSettings::ClearNothing;
    QIcon abortIcon;
};

#endif
