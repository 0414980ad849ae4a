// The operations panel: rows made from operation items, texts kept in step,
// rows stopped and cleared by the commands, the context menu and the
// clearing modes, and the header layout kept in the settings.
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/LongTimeOperationManager.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using Column = LongTimeOperationManager::Column;

struct Panel
{
    // The tree outlives the panel, as in the main window.
    QTreeWidget tree;
    LongTimeOperationManager manager { &tree, nullptr };

    LongTimeOperationItem* add(LongTimeOperationItem::TaskType kind, const QString& title, quint32 maximum = 4)
    {
        auto* item = new LongTimeOperationItem(kind, title);
        item->setProgressMaximumValue(maximum);
        item->setProgressCurrentValue(0);
        manager.addLongTimeOperation(item);
        return item;
    }

    QTreeWidgetItem* row(int index) const { return tree.topLevelItem(index); }
    QTreeWidgetItem* rowTitled(const QString& title) const
    {
        const QList<QTreeWidgetItem*> found = tree.findItems(title, Qt::MatchExactly, Column::DocumentColumn);
        return found.isEmpty() ? nullptr : found.first();
    }
    QToolButton* abortButton(QTreeWidgetItem* row) const
    {
        return qobject_cast<QToolButton*>(tree.itemWidget(row, Column::AbortColumn));
    }
    QProgressBar* bar(QTreeWidgetItem* row) const
    {
        return qobject_cast<QProgressBar*>(tree.itemWidget(row, Column::ProgressColumn));
    }
    QStringList titles() const
    {
        QStringList shown;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            shown << tree.topLevelItem(i)->text(Column::DocumentColumn);
        return shown;
    }
    // The context menu for a row, as the main window builds it.
    QList<QAction*> menuFor(QTreeWidgetItem* row, QAction* clear)
    {
        tree.clearSelection();
        tree.setCurrentItem(row);
        QMenu menu;
        manager.populateContextMenu(&menu, clear);
        return menu.actions();
    }
    // The number the panel gave a stopped top-level row (the clear action's data).
    quint32 numberOf(QTreeWidgetItem* row)
    {
        QAction clear(QStringLiteral("Clear"), nullptr);
        menuFor(row, &clear);
        return clear.isEnabled() ? clear.data().toUInt() : 0;
    }
};

QQueue<LongTimeOperationItem*> queueOf(LongTimeOperationItem* item)
{
    QQueue<LongTimeOperationItem*> queue;
    queue.enqueue(item);
    return queue;
}

void succeed(LongTimeOperationItem* item)
{
    item->setTaskSuccessfulFinished();
    item->finishOperation();
}

QVariant storedHeaderState()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                    QCoreApplication::applicationName());
    return store.value(LirundaSettings::settingsPath() + QStringLiteral("/Main window/OperationsPanel/headerState"));
}

} // namespace

class TestOperationsPanel : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QSettings store(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                        QCoreApplication::applicationName());
        store.remove(LirundaSettings::settingsPath());
    }

    void rowsShowTheirOperations()
    {
        Panel panel;
        LongTimeOperationItem* print = panel.add(LongTimeOperationItem::Print, QStringLiteral("http://h/doc, Pages: 1-2"));
        LongTimeOperationItem* order = panel.add(LongTimeOperationItem::Order, QStringLiteral("42"), 1);
        QCOMPARE(panel.tree.columnCount(), 8);
        QCOMPARE(panel.tree.topLevelItemCount(), 2);

        QTreeWidgetItem* printRow = panel.row(0);
        QCOMPARE(printRow->text(Column::OperationColumn), QStringLiteral("Print"));
        QCOMPARE(printRow->text(Column::CreationTimeColumn), print->creationTime().toString(Qt::TextDate));
        QCOMPARE(printRow->text(Column::DocumentColumn), QStringLiteral("http://h/doc, Pages: 1-2"));
        QCOMPARE(panel.bar(printRow)->maximum(), 4);
        QCOMPARE(panel.abortButton(printRow)->defaultAction()->text(), QStringLiteral("Abort operation"));
        QVERIFY(panel.abortButton(printRow)->isEnabled());

        QTreeWidgetItem* orderRow = panel.row(1);
        QCOMPARE(orderRow->text(Column::OperationColumn), QStringLiteral("Order-42"));
        QCOMPARE(orderRow->text(Column::DocumentColumn), QString());
        QCOMPARE(order->documentTitle(), QString());

        // Texts and progress follow the item; a critical status is red until
        // a plain one replaces it.
        print->setCriticalTaskStatus(QStringLiteral("Network error"));
        QCOMPARE(printRow->text(Column::StatusColumn), QStringLiteral("Network error"));
        QCOMPARE(printRow->foreground(Column::StatusColumn).color(), QColor(Qt::red));
        print->setTaskStatus(QStringLiteral("Printing page: 1"));
        QCOMPARE(printRow->text(Column::StatusColumn), QStringLiteral("Printing page: 1"));
        QCOMPARE(printRow->foreground(Column::StatusColumn).color(), QColor(Qt::black));
        print->setTaskInfo(QStringLiteral("<img src=\"/dev/zero\">"));
        QCOMPARE(printRow->text(Column::InformationColumn), QStringLiteral("<img src=\"/dev/zero\">"));
        print->setProgressCurrentValue(3);
        QCOMPARE(panel.bar(printRow)->value(), 3);

        // The steps of the order: one child row each, with a progress bar and
        // no abort button; the order's bar counts the steps.
        QQueue<LongTimeOperationItem*> steps;
        for (const QString& title : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }) {
            auto* step = new LongTimeOperationItem(LongTimeOperationItem::Copy, title);
            step->setProgressMaximumValue(2);
            step->setTaskStatus(QStringLiteral("Pending..."));
            steps.enqueue(step);
        }
        order->setProgressMaximumValue(3);
        panel.manager.addLongTimeOperationSubTree(order, steps);
        QCOMPARE(panel.bar(orderRow)->maximum(), 3);
        QCOMPARE(orderRow->childCount(), 3);
        QTreeWidgetItem* second = orderRow->child(1);
        QCOMPARE(second->text(Column::OperationColumn), QStringLiteral("Copy"));
        QCOMPARE(second->text(Column::DocumentColumn), QStringLiteral("b"));
        QCOMPARE(second->text(Column::StatusColumn), QStringLiteral("Pending..."));
        QCOMPARE(panel.bar(second)->maximum(), 2);
        QVERIFY(!panel.abortButton(second));
        steps.at(1)->setCriticalTaskStatus(QStringLiteral("Filename is not entered"));
        QCOMPARE(second->text(Column::StatusColumn), QStringLiteral("Filename is not entered"));

        // Numbers: 1 for the print, 2 for the order, 3 to 5 for its steps,
        // and none is given twice.
        LongTimeOperationItem* third = panel.add(LongTimeOperationItem::Download, QStringLiteral("/doc"));
        succeed(print);
        third->finishOperation();
        QCOMPARE(panel.numberOf(panel.row(0)), 1u);
        QCOMPARE(panel.numberOf(panel.row(2)), 6u);
        panel.manager.clearFinishedOperations();
        LongTimeOperationItem* fourth = panel.add(LongTimeOperationItem::Print, QStringLiteral("later"));
        fourth->finishOperation();
        QCOMPARE(panel.numberOf(panel.row(1)), 7u);
    }

    void stepsOfAnOrderThePanelDoesNotHoldAreNotShown()
    {
        Panel panel;
        LongTimeOperationItem stranger(LongTimeOperationItem::Order, QStringLiteral("7"));
        auto* step = new LongTimeOperationItem(LongTimeOperationItem::Print, QStringLiteral("step"));
        panel.manager.addLongTimeOperationSubTree(&stranger, queueOf(step));
        QCOMPARE(panel.tree.topLevelItemCount(), 0);
        delete step;
    }

    // Four operations: one succeeded, one finished without success, one the
    // user aborted, one still running.
    void clearingRules_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("remaining");
        const LirundaSettings::ClearOperationType keep = LirundaSettings::ClearNothing;
        QTest::newRow("no mode, no command: every row stays")
            << int(keep) << "" << QStringList { "ok", "failed", "aborted", "running" };
        QTest::newRow("clear successful keeps the failed and the aborted")
            << int(keep) << "successful" << QStringList { "failed", "aborted", "running" };
        QTest::newRow("clear finished takes every stopped row")
            << int(keep) << "finished" << QStringList { "running" };
        QTest::newRow("mode 1 clears what did not fail, an abort included")
            << int(LirundaSettings::ClearNotFailed) << "" << QStringList { "failed", "running" };
        QTest::newRow("mode 2 clears every row as it stops")
            << int(LirundaSettings::ClearAll) << "" << QStringList { "running" };
        QTest::newRow("a running row survives every command")
            << int(LirundaSettings::ClearAll) << "finished" << QStringList { "running" };
    }

    void clearingRules()
    {
        QFETCH(int, mode);
        QFETCH(QString, command);
        QFETCH(QStringList, remaining);
        Panel panel;
        panel.manager.setClearOperationsSetting(LirundaSettings::ClearOperationType(mode));
        QPointer<LongTimeOperationItem> ok = panel.add(LongTimeOperationItem::Print, QStringLiteral("ok"));
        QPointer<LongTimeOperationItem> failed = panel.add(LongTimeOperationItem::Copy, QStringLiteral("failed"));
        QPointer<LongTimeOperationItem> aborted = panel.add(LongTimeOperationItem::Download, QStringLiteral("aborted"));
        QPointer<LongTimeOperationItem> running = panel.add(LongTimeOperationItem::Print, QStringLiteral("running"));
        QSignalSpy abortHeard(aborted.data(), &LongTimeOperationItem::aborted);

        succeed(ok);
        failed->finishOperation();
        QTest::mouseClick(panel.abortButton(panel.rowTitled(QStringLiteral("aborted"))), Qt::LeftButton);
        if (command == QLatin1String("successful"))
            panel.manager.clearSuccessfulOperations();
        else if (command == QLatin1String("finished"))
            panel.manager.clearFinishedOperations();
        QCOMPARE(panel.titles(), remaining);

        // The abort reached the task (its item's aborted()) even where the
        // row went within the press of the button.
        QTRY_COMPARE(abortHeard.count(), 1);
        // Items of cleared rows are released; the others are still the panel's.
        QTRY_COMPARE(!ok.isNull(), remaining.contains(QStringLiteral("ok")));
        QTRY_COMPARE(!aborted.isNull(), remaining.contains(QStringLiteral("aborted")));
        QVERIFY(running);
        QVERIFY(!running->isStopped());
    }

    void abortShowsAtOnceAndReachesTheItemOnce()
    {
        Panel panel;
        LongTimeOperationItem* item = panel.add(LongTimeOperationItem::Copy, QStringLiteral("copy"));
        QSignalSpy aborted(item, &LongTimeOperationItem::aborted);
        QTest::mouseClick(panel.abortButton(panel.row(0)), Qt::LeftButton);
        QCOMPARE(panel.row(0)->text(Column::StatusColumn), QStringLiteral("Operation aborted"));
        QCOMPARE(panel.row(0)->foreground(Column::StatusColumn).color(), QColor(Qt::black));
        QVERIFY(!panel.abortButton(panel.row(0))->defaultAction()->isEnabled());
        QCOMPARE(aborted.count(), 0); // the next turn of the event loop
        QTRY_COMPARE(aborted.count(), 1);
        // Already clearable; the row may go before the item has stopped.
        QCOMPARE(panel.numberOf(panel.row(0)), 1u);
        QTest::mouseClick(panel.abortButton(panel.row(0)), Qt::LeftButton);
        QCOMPARE(aborted.count(), 1);
    }

    void contextMenuOffersWhatTheRowAllows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("entries"); // text, "+" enabled or "-" disabled
        QTest::newRow("running operation") << "running" << QStringList { "-Clear", "+Abort operation" };
        QTest::newRow("stopped operation") << "stopped" << QStringList { "+Clear", "-Abort operation" };
        QTest::newRow("step of an order") << "step" << QStringList {};
        QTest::newRow("nothing selected") << "" << QStringList {};
    }

    void contextMenuOffersWhatTheRowAllows()
    {
        QFETCH(QString, row);
        QFETCH(QStringList, entries);
        Panel panel;
        panel.add(LongTimeOperationItem::Print, QStringLiteral("running"));
        LongTimeOperationItem* stopped = panel.add(LongTimeOperationItem::Print, QStringLiteral("stopped"));
        stopped->finishOperation();
        LongTimeOperationItem* order = panel.add(LongTimeOperationItem::Order, QStringLiteral("9"));
        panel.manager.addLongTimeOperationSubTree(
            order, queueOf(new LongTimeOperationItem(LongTimeOperationItem::Print, "s")));
        order->finishOperation();

        QTreeWidgetItem* target = row == QLatin1String("running") ? panel.row(0)
            : row == QLatin1String("stopped")                    ? panel.row(1)
            : row == QLatin1String("step")                       ? panel.row(2)->child(0)
                                                                 : nullptr;
        QAction clear(QStringLiteral("Clear"), nullptr);
        QStringList shown;
        QMenu menu;
        panel.tree.clearSelection();
        if (target)
            panel.tree.setCurrentItem(target);
        panel.manager.populateContextMenu(&menu, &clear);
        for (QAction* action : menu.actions())
            shown << (action->isEnabled() ? "+" : "-") + action->text();
        QCOMPARE(shown, entries);

        // The enabled clear action removes that operation alone.
        if (entries.contains(QStringLiteral("+Clear"))) {
            clear.trigger();
            QCOMPARE(panel.titles(), (QStringList { "running", "" }));
        }
    }

    void clearingAnOrderReleasesItsSteps()
    {
        Panel panel;
        QSignalSpy empty(&panel.manager, &LongTimeOperationManager::empty);
        QPointer<LongTimeOperationItem> order = panel.add(LongTimeOperationItem::Order, QStringLiteral("5"));
        QPointer<LongTimeOperationItem> step = new LongTimeOperationItem(LongTimeOperationItem::Copy, "s");
        panel.manager.addLongTimeOperationSubTree(order, queueOf(step.data()));
        panel.manager.clearFinishedOperations(); // nothing has stopped
        QCOMPARE(panel.tree.topLevelItemCount(), 1);
        order->finishOperation();
        panel.manager.clearFinishedOperations();
        QCOMPARE(panel.tree.topLevelItemCount(), 0);
        QCOMPARE(empty.count(), 1);
        QTRY_VERIFY(!order && !step);
    }

    void staleNumbersAreIgnored()
    {
        Panel panel;
        panel.add(LongTimeOperationItem::Print, QStringLiteral("only"))->finishOperation();
        for (const char* slot : { "abortOperation", "updateStatusLabel", "updateInfoLabel" })
            QVERIFY(QMetaObject::invokeMethod(&panel.manager, slot, Q_ARG(int, 99)));
        emit panel.manager.clearItem(99);
        panel.manager.removeOperationItem(99);
        panel.manager.clearTreeWidgetItem(99);
        QCOMPARE(panel.titles(), QStringList { "only" });
    }

    void headerLayoutIsKept()
    {
        {
            Panel panel;
            QCOMPARE(panel.tree.columnWidth(Column::DocumentColumn), 280);
            QCOMPARE(panel.tree.columnWidth(Column::StatusColumn), 200);
            QCOMPARE(panel.tree.columnWidth(Column::InformationColumn), 280);
            QCOMPARE(panel.tree.headerItem()->text(Column::StatusColumn), QStringLiteral("Status"));
            QVERIFY(!storedHeaderState().isValid());
            panel.tree.setColumnWidth(Column::StatusColumn, 123);
        }
        QVERIFY(storedHeaderState().isValid());
        Panel again;
        QCOMPARE(again.tree.columnWidth(Column::StatusColumn), 123);
        QCOMPARE(again.tree.columnWidth(Column::DocumentColumn), 280);
        // A language change lays the header out again, stored widths kept.
        again.manager.retranslate();
        again.manager.decorateTreeWidget(true);
        QCOMPARE(again.tree.columnWidth(Column::StatusColumn), 123);
    }
};

LIRUNDA_TEST_MAIN(TestOperationsPanel)
#include "tst_operationspanel.moc"
