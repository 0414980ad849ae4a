// The operations panel: rows made from operation items, texts kept in step,
// rows stopped and cleared by the commands, the context menu and the
// clearing modes, and the header layout kept in the settings.
#include "TestMain.h"
#include "operations_support.h"

#include "core/LirundaSettings.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/LongTimeOperationManager.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeWidget>

#include <memory>

namespace {

using Column = LongTimeOperationManager::Column;
using Role = LongTimeOperationManager::Role;

// Joins a panel to its own tree and gives the tests short ways to add operations, find rows, press
// buttons and read the context menu. Operations go in through add() and what became of them is
// read from the tree, so the tests see what a user would see.
struct Panel
{
    // The tree outlives the panel, as in the main window.
    QTreeWidget tree;
    // Declared after the tree because members are destroyed in reverse order: the manager goes
    // first and can still read the header, whose layout it stores.
    LongTimeOperationManager manager { &tree, nullptr };

    // Hands the item over to the panel, so the pointer is good only until its row is cleared and
    // the event loop has run. Tests that look beyond that point keep a QPointer.
    LongTimeOperationItem* add(LongTimeOperationItem::TaskType kind, const QString& title, quint32 maximum = 4)
    {
        auto* item = new LongTimeOperationItem(kind, title);
        item->setProgressMaximumValue(maximum);
        // Set before the panel knows the item, so its row starts with no progress value at all,
        // not with zero.
        item->setProgressCurrentValue(0);
        manager.addLongTimeOperation(item);
        return item;
    }

    QTreeWidgetItem* row(int index) const { return tree.topLevelItem(index); }
    // Cannot find an order by its number, since an order's document cell is empty. With equal
    // titles the first match is taken, and with none the result is null.
    QTreeWidgetItem* rowTitled(const QString& title) const
    {
        const QList<QTreeWidgetItem*> found = tree.findItems(title, Qt::MatchExactly, Column::DocumentColumn);
        return found.isEmpty() ? nullptr : found.first();
    }
    QAction* abortAction(QTreeWidgetItem* row) const { return manager.abortAction(row); }
    // True says that the click was delivered, not that it had any effect: the tests expect it for
    // a disabled button too.
    bool clickAbort(QTreeWidgetItem* row) { return operationstest::clickAbortButton(tree, row); }
    static QVariant progressOf(QTreeWidgetItem* row, Role role) { return row->data(Column::ProgressColumn, role); }
    // Top-level rows only, in the order shown. An order appears as an empty string, and its steps
    // do not appear.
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
        // The menu depends on the chosen row, so an earlier selection is dropped before the new
        // one is made.
        tree.clearSelection();
        tree.setCurrentItem(row);
        // Destroyed on return, so actions that belong to the menu itself must not be used from the
        // returned list.
        QMenu menu;
        manager.populateContextMenu(&menu, clear);
        return menu.actions();
    }
    // The number the panel gave a stopped top-level row (the clear action's data).
    quint32 numberOf(QTreeWidgetItem* row)
    {
        // Acts as the window's clear action: the panel enables it for a stopped row and puts the
        // row's number in its data. Zero can mean that there is none, since the numbers start at
        // 1.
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

// Success has to be reported before the item finishes: an item counts as failed until then, and
// the clearing modes act on the row as it stops.
void succeed(LongTimeOperationItem* item)
{
    item->setTaskSuccessfulFinished();
    item->finishOperation();
}

// Opens the settings afresh and spells the key out in full, so a renamed key, which would lose the
// layouts users have stored, fails the test. An invalid value means that nothing is stored.
QVariant storedHeaderState()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                    QCoreApplication::applicationName());
    return store.value(LirundaSettings::settingsPath() + QStringLiteral("/Main window/OperationsPanel/headerState"));
}

} // namespace

// Builds a fresh panel for each case, so row positions and operation numbers can be written out as
// constants. Changes to rows and texts are compared straight after the call that causes them. Two
// things come later, through the event loop, and are waited for: an item's aborted() after a press
// of the button, and the deletion of items whose rows were cleared.
class TestOperationsPanel : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. A header layout stored by one panel would otherwise
    // be taken up by the next, and the default widths expected below would not hold.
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
        // For an order the title is its number and not a document.
        LongTimeOperationItem* order = panel.add(LongTimeOperationItem::Order, QStringLiteral("42"), 1);
        QCOMPARE(panel.tree.columnCount(), 8);
        QCOMPARE(panel.tree.topLevelItemCount(), 2);

        QTreeWidgetItem* printRow = panel.row(0);
        QCOMPARE(printRow->text(Column::OperationColumn), QStringLiteral("Print"));
        QCOMPARE(printRow->text(Column::CreationTimeColumn), print->creationTime().toString(Qt::TextDate));
        QCOMPARE(printRow->text(Column::DocumentColumn), QStringLiteral("http://h/doc, Pages: 1-2"));
        QCOMPARE(Panel::progressOf(printRow, Role::ProgressMaximumRole), QVariant(4));
        // No value has been announced since the row was made, so there is none, which is not the
        // same as zero.
        QVERIFY(!Panel::progressOf(printRow, Role::ProgressValueRole).isValid());
        QCOMPARE(panel.abortAction(printRow)->text(), QStringLiteral("Abort operation"));
        QVERIFY(panel.abortAction(printRow)->isEnabled());
        // This role has three states: true for an enabled button, false for a disabled one and, as
        // for the steps below, no value where there is no button.
        QCOMPARE(printRow->data(Column::AbortColumn, Role::AbortRole), QVariant(true));
        QCOMPARE(printRow->data(Column::AbortColumn, Qt::ToolTipRole), QVariant("Abort operation"));

        QTreeWidgetItem* orderRow = panel.row(1);
        // The number moves into the first column. The document cell stays empty and
        // documentTitle() gives nothing back, which is why orders appear as "" in the lists of
        // titles further down.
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
        // Text that looks like markup has to stay in the cell character for character.
        print->setTaskInfo(QStringLiteral("<img src=\"/dev/zero\">"));
        QCOMPARE(printRow->text(Column::InformationColumn), QStringLiteral("<img src=\"/dev/zero\">"));
        print->setProgressCurrentValue(3);
        QCOMPARE(Panel::progressOf(printRow, Role::ProgressValueRole), QVariant(3));

        // The steps of the order: one child row each, with a progress bar and
        // no abort button; the order's bar counts the steps.
        QQueue<LongTimeOperationItem*> steps;
        for (const QString& title : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }) {
            auto* step = new LongTimeOperationItem(LongTimeOperationItem::Copy, title);
            step->setProgressMaximumValue(2);
            // Set before the step is handed over, so the row has to take its first text from the
            // item and not from a signal.
            step->setTaskStatus(QStringLiteral("Pending..."));
            steps.enqueue(step);
        }
        order->setProgressMaximumValue(3);
        panel.manager.addLongTimeOperationSubTree(order, steps);
        // The row was made with a maximum of 1, before the number of steps was known, and must
        // have taken up the 3.
        QCOMPARE(Panel::progressOf(orderRow, Role::ProgressMaximumRole), QVariant(3));
        QCOMPARE(orderRow->childCount(), 3);
        QTreeWidgetItem* second = orderRow->child(1);
        QCOMPARE(second->text(Column::OperationColumn), QStringLiteral("Copy"));
        QCOMPARE(second->text(Column::DocumentColumn), QStringLiteral("b"));
        QCOMPARE(second->text(Column::StatusColumn), QStringLiteral("Pending..."));
        QCOMPARE(Panel::progressOf(second, Role::ProgressMaximumRole), QVariant(2));
        QVERIFY(!panel.abortAction(second));
        QVERIFY(!second->data(Column::AbortColumn, Role::AbortRole).isValid());
        // The rows of steps follow their items just as top-level rows do.
        steps.at(1)->setCriticalTaskStatus(QStringLiteral("Filename is not entered"));
        QCOMPARE(second->text(Column::StatusColumn), QStringLiteral("Filename is not entered"));

        // Numbers: 1 for the print, 2 for the order, 3 to 5 for its steps,
        // and none is given twice.
        LongTimeOperationItem* third = panel.add(LongTimeOperationItem::Download, QStringLiteral("/doc"));
        succeed(print);
        third->finishOperation();
        QCOMPARE(panel.numberOf(panel.row(0)), 1u);
        // The numbers 1 to 5 are taken by the print, the order and its three steps, so the
        // download is 6 although it stands third.
        QCOMPARE(panel.numberOf(panel.row(2)), 6u);
        panel.manager.clearFinishedOperations();
        LongTimeOperationItem* fourth = panel.add(LongTimeOperationItem::Print, QStringLiteral("later"));
        fourth->finishOperation();
        // Clearing freed 1 and 6, but the count goes on to 7: a late signal carrying an old number
        // must not hit a new row. The order is now row 0 and the new print row 1.
        QCOMPARE(panel.numberOf(panel.row(1)), 7u);
    }

    // Steps announced for an order without a row here are the panel's all
    // the same: it lets them go.
    void stepsWithoutTheirOrdersRowAreReleased_data()
    {
        QTest::addColumn<QString>("root");
        QTest::newRow("an order the panel never held") << "stranger";
        QTest::newRow("an order whose row was cleared") << "cleared";
        QTest::newRow("no order at all") << "none";
    }

    void stepsWithoutTheirOrdersRowAreReleased()
    {
        QFETCH(QString, root);
        Panel panel;
        // Lives on the stack and was never given to the panel, so the panel must not delete it
        // along with the steps.
        LongTimeOperationItem stranger(LongTimeOperationItem::Order, QStringLiteral("7"));
        LongTimeOperationItem* order = nullptr;
        if (root == QLatin1String("stranger")) {
            order = &stranger;
        } else if (root == QLatin1String("cleared")) {
            order = panel.add(LongTimeOperationItem::Order, QStringLiteral("8"));
            // Has to be stopped first, as clearing leaves running operations alone.
            order->finishOperation();
            panel.manager.clearFinishedOperations(); // the item goes in the next turn
        }
        QPointer<LongTimeOperationItem> step = new LongTimeOperationItem(LongTimeOperationItem::Print, "step");
        // An item the panel holds already is not the order's to give away.
        QPointer<LongTimeOperationItem> held = panel.add(LongTimeOperationItem::Print, QStringLiteral("held"));
        QQueue<LongTimeOperationItem*> steps;
        // One step is new to the panel and the other already has a row, so the two must be treated
        // differently within a single call.
        steps << step.data() << held.data();
        panel.manager.addLongTimeOperationSubTree(order, steps);
        // The released step must not turn up as a row of its own.
        QCOMPARE(panel.titles(), QStringList { "held" });
        QTRY_VERIFY(!step);
        // Looked at after the loop has deleted the step, by which time a deletion wrongly asked
        // for here would have been due as well.
        QVERIFY(held);
    }

    // Items deleted behind the panel's back leave rows that no command
    // reaches through them, and nothing crashes: abort, clear, a new item
    // (perhaps at the same address), the panel's end.
    void itemsDeletedElsewhereAreOnlyGone()
    {
        // Kept in a pointer so that the panel can be destroyed in the middle of the test and
        // checks made afterwards.
        std::unique_ptr<Panel> panel(new Panel);
        LongTimeOperationItem* running = panel->add(LongTimeOperationItem::Print, QStringLiteral("running"));
        LongTimeOperationItem* stopped = panel->add(LongTimeOperationItem::Copy, QStringLiteral("stopped"));
        succeed(stopped);
        LongTimeOperationItem* order = panel->add(LongTimeOperationItem::Order, QStringLiteral("3"), 1);
        auto* step = new LongTimeOperationItem(LongTimeOperationItem::Copy, QStringLiteral("step"));
        panel->manager.addLongTimeOperationSubTree(order, queueOf(step));
        // One of each kind goes: a running operation, a stopped one and a step whose order is
        // still there.
        delete running;
        delete stopped;
        delete step;

        QTreeWidgetItem* runningRow = panel->rowTitled(QStringLiteral("running"));
        QVERIFY(panel->clickAbort(runningRow));
        // The abort finds no item to stop, so the row neither claims to be aborted nor disables
        // its button.
        QCOMPARE(runningRow->text(Column::StatusColumn), QString());
        QVERIFY(panel->abortAction(runningRow)->isEnabled());
        // Without its item the stopped row cannot say it succeeded.
        panel->manager.clearSuccessfulOperations();
        QCOMPARE(panel->titles(), (QStringList { "running", "stopped", "" }));
        panel->manager.clearFinishedOperations();
        // That the operation had stopped is known without its item, so its row can go. The running
        // row never heard a stop and stays.
        QCOMPARE(panel->titles(), (QStringList { "running", "" }));

        QPointer<LongTimeOperationItem> later = panel->add(LongTimeOperationItem::Download, QStringLiteral("later"));
        QCOMPARE(panel->titles(), (QStringList { "running", "", "later" }));
        // Clearing the order has to cope with a step whose item has already gone.
        order->finishOperation();
        panel->manager.clearFinishedOperations();
        QCOMPARE(panel->titles(), (QStringList { "running", "later" }));
        panel.reset();
        // Checked without a wait: the panel deletes the items it still holds as part of its own
        // end.
        QVERIFY(!later);
    }

    // Four operations: one succeeded, one finished without success, one the
    // user aborted, one still running.
    void clearingRules_data()
    {
        // Passed as a plain number and cast back in the test, so the enumeration need not be known
        // to Qt's type system.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("remaining");
        const LirundaSettings::ClearOperationType keep = LirundaSettings::ClearNothing;
        QTest::newRow("no mode, no command: every row stays")
            << int(keep) << "" << QStringList { "ok", "failed", "aborted", "running" };
        // An aborted operation never reported success, so this command leaves it in place.
        QTest::newRow("clear successful keeps the failed and the aborted")
            << int(keep) << "successful" << QStringList { "failed", "aborted", "running" };
        QTest::newRow("clear finished takes every stopped row")
            << int(keep) << "finished" << QStringList { "running" };
        // An abort is the user's own wish, so this mode clears it although
        // clearSuccessfulOperations() would not.
        QTest::newRow("mode 1 clears what did not fail, an abort included")
            << int(LirundaSettings::ClearNotFailed) << "" << QStringList { "failed", "running" };
        // No command is needed: the rows have already gone when the titles are read.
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
        // Set before anything stops, because a mode acts at the moment an operation stops.
        panel.manager.setClearOperationsSetting(LirundaSettings::ClearOperationType(mode));
        QPointer<LongTimeOperationItem> ok = panel.add(LongTimeOperationItem::Print, QStringLiteral("ok"));
        QPointer<LongTimeOperationItem> failed = panel.add(LongTimeOperationItem::Copy, QStringLiteral("failed"));
        QPointer<LongTimeOperationItem> aborted = panel.add(LongTimeOperationItem::Download, QStringLiteral("aborted"));
        QPointer<LongTimeOperationItem> running = panel.add(LongTimeOperationItem::Print, QStringLiteral("running"));
        // The spy keeps its count after the item has been deleted, which happens in the modes that
        // clear the row at once.
        QSignalSpy abortHeard(aborted.data(), &LongTimeOperationItem::aborted);

        succeed(ok);
        failed->finishOperation();
        QVERIFY(panel.clickAbort(panel.rowTitled(QStringLiteral("aborted"))));
        if (command == QLatin1String("successful"))
            panel.manager.clearSuccessfulOperations();
        else if (command == QLatin1String("finished"))
            panel.manager.clearFinishedOperations();
        // Compared before the event loop runs again, so rows must go within the calls above and
        // not later.
        QCOMPARE(panel.titles(), remaining);

        // The abort reached the task (its item's aborted()) even where the
        // row went within the press of the button.
        QTRY_COMPARE(abortHeard.count(), 1);
        // Items of cleared rows are released; the others are still the panel's.
        QTRY_COMPARE(!ok.isNull(), remaining.contains(QStringLiteral("ok")));
        QTRY_COMPARE(!aborted.isNull(), remaining.contains(QStringLiteral("aborted")));
        // The running operation was touched by none of this, whatever the mode or command.
        QVERIFY(running);
        QVERIFY(!running->isStopped());
    }

    void abortShowsAtOnceAndReachesTheItemOnce()
    {
        Panel panel;
        LongTimeOperationItem* item = panel.add(LongTimeOperationItem::Copy, QStringLiteral("copy"));
        QSignalSpy aborted(item, &LongTimeOperationItem::aborted);
        QVERIFY(panel.clickAbort(panel.row(0)));
        // Shown by the press itself, without waiting for the task to answer.
        QCOMPARE(panel.row(0)->text(Column::StatusColumn), QStringLiteral("Operation aborted"));
        QCOMPARE(panel.row(0)->foreground(Column::StatusColumn).color(), QColor(Qt::black));
        QVERIFY(!panel.abortAction(panel.row(0))->isEnabled());
        QCOMPARE(panel.row(0)->data(Column::AbortColumn, Role::AbortRole), QVariant(false));
        QCOMPARE(aborted.count(), 0); // the next turn of the event loop
        QTRY_COMPARE(aborted.count(), 1);
        // Already clearable; the row may go before the item has stopped.
        QCOMPARE(panel.numberOf(panel.row(0)), 1u);
        // The button is disabled by now, so a second press must not send a second abort.
        QVERIFY(panel.clickAbort(panel.row(0)));
        QCOMPARE(aborted.count(), 1);
    }

    // The painted button answers as the tool button did: a click on it, not
    // a press dragged off it nor another mouse button; nothing while
    // disabled; from the keyboard, Tab from the current row moves onto it and
    // Space presses it, and the next Tab leaves the view.
    void abortButtonAnswersMouseAndKeyboard()
    {
        Panel panel;
        LongTimeOperationItem* first = panel.add(LongTimeOperationItem::Print, QStringLiteral("first"));
        LongTimeOperationItem* second = panel.add(LongTimeOperationItem::Copy, QStringLiteral("second"));
        QSignalSpy firstAborted(first, &LongTimeOperationItem::aborted);
        QTreeWidgetItem* firstRow = panel.row(0);
        QTreeWidgetItem* secondRow = panel.row(1);

        // Its effect is checked together with that of the dragged press below: the status stays
        // empty and the action enabled.
        QVERIFY(operationstest::clickAbortButton(panel.tree, firstRow, Qt::RightButton));
        const QHeaderView* header = panel.tree.header();
        const QRect rowRect = panel.tree.visualItemRect(firstRow);
        // Four pixels inside the left edge of the column, at half the height of the row, which is
        // within the painted button.
        const QPoint onButton(header->sectionViewportPosition(Column::AbortColumn) + 4, rowRect.center().y());
        const QPoint offButton(header->sectionViewportPosition(Column::ProgressColumn) + 4, rowRect.center().y());
        QTest::mousePress(panel.tree.viewport(), Qt::LeftButton, Qt::NoModifier, onButton);
        // Released over the progress cell, so press and release do not make a click on the button.
        QTest::mouseRelease(panel.tree.viewport(), Qt::LeftButton, Qt::NoModifier, offButton);
        QCOMPARE(first->taskStatus(), QString());
        QVERIFY(panel.abortAction(firstRow)->isEnabled());

        // Puts the current cell in the first column, from where Tab has to jump straight to the
        // abort column.
        panel.tree.setCurrentItem(secondRow);
        QTest::keyClick(&panel.tree, Qt::Key_Tab);
        QCOMPARE(panel.tree.currentIndex().column(), int(Column::AbortColumn));
        // Tab changes the column only; the row must stay the same, or Space would abort another
        // operation.
        QCOMPARE(panel.tree.currentItem(), secondRow);
        QTest::keyClick(&panel.tree, Qt::Key_Space);
        // Space acts as fast as a click: the status is there before the event loop runs.
        QCOMPARE(second->taskStatus(), QStringLiteral("Operation aborted"));
        QVERIFY(!panel.abortAction(secondRow)->isEnabled());
        QTest::keyClick(&panel.tree, Qt::Key_Tab);
        // Leaving the view puts the current cell back in the first column, so that coming back
        // starts from there again.
        QCOMPARE(panel.tree.currentIndex().column(), int(Column::OperationColumn));
        // A disabled button is no stop for Tab, and a click on it changes
        // nothing, not even the current row.
        panel.tree.setCurrentItem(secondRow);
        QTest::keyClick(&panel.tree, Qt::Key_Tab);
        QCOMPARE(panel.tree.currentIndex().column(), int(Column::OperationColumn));
        panel.tree.setCurrentItem(firstRow);
        QVERIFY(panel.clickAbort(secondRow));
        QCOMPARE(panel.tree.currentItem(), firstRow);
        // By now the first row has seen a right click, a dragged press and a neighbour's abort,
        // and none of them may have reached it.
        QCOMPARE(firstAborted.count(), 0);

        QVERIFY(panel.clickAbort(firstRow));
        QCOMPARE(first->taskStatus(), QStringLiteral("Operation aborted"));
        QTRY_COMPARE(firstAborted.count(), 1);

        // Keys the panel has no use for stay the window's: the tree claims
        // no Escape shortcut.
        QKeyEvent escape(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
        // Set to ignored beforehand, so if it is accepted afterwards the tree must have done it.
        // Accepting this event would keep Escape from the window's shortcuts.
        escape.ignore();
        QCoreApplication::sendEvent(&panel.tree, &escape);
        QVERIFY(!escape.isAccepted());
    }

    // The bar painted in the progress cell: how much of it is filled, as a
    // share of what a full bar fills.
    void progressIsPainted_data()
    {
        QTest::addColumn<QList<int>>("values"); // set in turn; -1: none
        QTest::addColumn<double>("filled");
        QTest::newRow("no progress yet") << QList<int> {} << 0.0;
        // The later value replaces the earlier: 4 of 8 is half.
        QTest::newRow("half") << QList<int> { 1, 4 } << 0.5;
        QTest::newRow("all") << QList<int> { 8 } << 1.0;
        // With a maximum of 8, the 9 is dropped and the bar stays at 2 of 8, which is 0.25.
        // Cutting the 9 down to the maximum would give 1.0 and fail.
        QTest::newRow("a value beyond the maximum is ignored") << QList<int> { 2, 9 } << 0.25;
    }

    void progressIsPainted()
    {
        QFETCH(QList<int>, values);
        QFETCH(double, filled);
        Panel panel;
        // Never given a further value, so its row 0 shows the cell without any filling. Row 1
        // shows a full bar, and row 2 is the one measured against both.
        LongTimeOperationItem* empty = panel.add(LongTimeOperationItem::Print, QStringLiteral("empty"), 8);
        LongTimeOperationItem* full = panel.add(LongTimeOperationItem::Print, QStringLiteral("full"), 8);
        LongTimeOperationItem* item = panel.add(LongTimeOperationItem::Print, QStringLiteral("item"), 8);
        Q_UNUSED(empty)
        full->setProgressCurrentValue(8);
        for (int value : values)
            item->setProgressCurrentValue(quint32(value));
        panel.tree.resize(1200, 300);
        // Wide enough for the share to be measured in pixels with some precision.
        panel.tree.setColumnWidth(Column::ProgressColumn, 200);
        panel.tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel.tree));

        // Reads the colours along the middle of a row's progress cell from what the view really
        // paints, so the style's colours and margins need not be known.
        auto middleLine = [&panel](int index) {
            const QHeaderView* header = panel.tree.header();
            const QRect row = panel.tree.visualItemRect(panel.row(index));
            const QRect cell(header->sectionViewportPosition(Column::ProgressColumn), row.top(),
                             header->sectionSize(Column::ProgressColumn), row.height());
            const QImage image = panel.tree.viewport()->grab(cell).toImage();
            QList<QRgb> line;
            for (int x = 0; x < image.width(); ++x)
                line << image.pixel(x, image.height() / 2);
            return line;
        };
        const QList<QRgb> none = middleLine(0), all = middleLine(1), shown = middleLine(2);
        int fillable = 0, same = 0;
        for (int x = 0; x < all.size(); ++x) {
            // Pixels alike in the empty and the full cell are background or margin and say nothing
            // about the filling.
            if (all.at(x) == none.at(x))
                continue;
            ++fillable;
            // If 180 pixels can be filled and 90 of them look as in the full bar, the share is
            // 0.5.
            if (shown.at(x) == all.at(x))
                ++same;
        }
        // Guards the division below and fails if no bar was painted at all, when the empty and the
        // full cell would look the same.
        QVERIFY2(fillable > 100, qPrintable(QString::number(fillable)));
        // A tenth either way allows for rounding and the bar's edge, and is still finer than the
        // gaps between the expected shares.
        QVERIFY2(qAbs(double(same) / fillable - filled) < 0.1, qPrintable(QString::number(double(same) / fillable)));
    }

    // The first column fits the kinds its rows show ("Download", an order's
    // number) with their indentation, and the second the creation times, as
    // long as the layout is the panel's own; a width the user chose, stored
    // or in this session, is kept.
    void firstColumnsFitTheirTexts_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("the panel's own layout") << "own";
        QTest::newRow("a layout the user stored") << "stored";
        QTest::newRow("a width the user set now") << "resized";
    }

    void firstColumnsFitTheirTexts()
    {
        QFETCH(QString, layout);
        if (layout == QLatin1String("stored")) {
            // Ends with this block and stores its header on the way out, so the panel made next
            // starts from a layout the user chose.
            Panel earlier;
            earlier.tree.setColumnWidth(Column::OperationColumn, 40);
        }
        Panel panel;
        panel.tree.resize(1200, 400);
        panel.tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel.tree));
        // Done after the panel has set its own widths and before any row exists, as when the user
        // drags a column in this session.
        if (layout == QLatin1String("resized"))
            panel.tree.header()->resizeSection(Column::OperationColumn, 40);
        const int before = panel.tree.columnWidth(Column::OperationColumn);

        panel.add(LongTimeOperationItem::Print, QStringLiteral("print"));
        panel.add(LongTimeOperationItem::Download, QStringLiteral("/doc"));
        LongTimeOperationItem* order = panel.add(LongTimeOperationItem::Order, QStringLiteral("20240917"));
        QQueue<LongTimeOperationItem*> steps;
        // The steps matter for the width, since their kind is indented below the order's.
        steps << new LongTimeOperationItem(LongTimeOperationItem::Print, "a")
              << new LongTimeOperationItem(LongTimeOperationItem::Copy, "b");
        panel.manager.addLongTimeOperationSubTree(order, steps);
        // A view measures only the rows it shows, so the indented steps count only once the order
        // is expanded.
        panel.row(2)->setExpanded(true);

        if (layout == QLatin1String("own")) {
            for (int column : { int(Column::OperationColumn), int(Column::CreationTimeColumn) }) {
                // The view's own measure of what its rows need (the base's
                // public door to the tree's override).
                const int needed = static_cast<QAbstractItemView&>(panel.tree).sizeHintForColumn(column);
                const int width = panel.tree.columnWidth(column);
                QVERIFY2(width >= needed, qPrintable(QStringLiteral("column %1: %2 < %3").arg(column).arg(width).arg(needed)));
            }
        } else {
            // Confirms that the user's width was in force before the rows came; otherwise the next
            // check could pass by chance.
            QCOMPARE(before, 40);
            QCOMPARE(panel.tree.columnWidth(Column::OperationColumn), 40);
        }
    }

    void contextMenuOffersWhatTheRowAllows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("entries"); // text, "+" enabled or "-" disabled
        QTest::newRow("running operation") << "running" << QStringList { "-Clear", "+Abort operation" };
        QTest::newRow("stopped operation") << "stopped" << QStringList { "+Clear", "-Abort operation" };
        // A step has no number to clear and no button to abort by, so even the clear action is
        // left out.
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
        // Stopped as well, so that it could be cleared: this shows further down that clearing one
        // row spares the others.
        order->finishOperation();

        // Rows stand in the order they were added. An empty name gives no row, and the selection
        // then stays empty.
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
            // The running print and the order remain. The order had stopped too, so a clear that
            // took all finished rows would fail here.
            clear.trigger();
            QCOMPARE(panel.titles(), (QStringList { "running", "" }));
        }
    }

    void clearingAnOrderReleasesItsSteps()
    {
        Panel panel;
        // Heard once in the whole test: the first clear removes nothing and must not announce an
        // empty panel.
        QSignalSpy empty(&panel.manager, &LongTimeOperationManager::empty);
        QPointer<LongTimeOperationItem> order = panel.add(LongTimeOperationItem::Order, QStringLiteral("5"));
        QPointer<LongTimeOperationItem> step = new LongTimeOperationItem(LongTimeOperationItem::Copy, "s");
        panel.manager.addLongTimeOperationSubTree(order, queueOf(step.data()));
        panel.manager.clearFinishedOperations(); // nothing has stopped
        QCOMPARE(panel.tree.topLevelItemCount(), 1);
        // Only the order is stopped, not its step: a step goes with its order whatever state it is
        // in.
        order->finishOperation();
        panel.manager.clearFinishedOperations();
        QCOMPARE(panel.tree.topLevelItemCount(), 0);
        QCOMPARE(empty.count(), 1);
        // Both deletions come through the event loop, after the rows have gone.
        QTRY_VERIFY(!order && !step);
    }

    void staleNumbersAreIgnored()
    {
        Panel panel;
        // Already stopped, so its row could be cleared, and it survives only because the number
        // does not match.
        panel.add(LongTimeOperationItem::Print, QStringLiteral("only"))->finishOperation();
        for (const char* slot : { "abortOperation", "updateStatusLabel", "updateInfoLabel" })
            QVERIFY(QMetaObject::invokeMethod(&panel.manager, slot, Q_ARG(int, 99)));
        // Number 99 was never given out. Numbers can arrive after their row has gone, so each way
        // in has to look the number up and do nothing if it is unknown.
        emit panel.manager.clearItem(99);
        panel.manager.removeOperationItem(99);
        panel.manager.clearTreeWidgetItem(99);
        QCOMPARE(panel.titles(), QStringList { "only" });
    }

    void headerLayoutIsKept()
    {
        {
            Panel panel;
            // The panel's own widths, which hold only because init() removed any stored layout.
            QCOMPARE(panel.tree.columnWidth(Column::DocumentColumn), 280);
            QCOMPARE(panel.tree.columnWidth(Column::StatusColumn), 200);
            QCOMPARE(panel.tree.columnWidth(Column::InformationColumn), 280);
            QCOMPARE(panel.tree.headerItem()->text(Column::StatusColumn), QStringLiteral("Status"));
            // Nothing is written while the panel lives without changes, so what is found after
            // this block comes from later.
            QVERIFY(!storedHeaderState().isValid());
            panel.tree.setColumnWidth(Column::StatusColumn, 123);
        }
        // The panel has ended by now, and its layout must have been stored.
        QVERIFY(storedHeaderState().isValid());
        Panel again;
        QCOMPARE(again.tree.columnWidth(Column::StatusColumn), 123);
        // The column left alone comes back with the default it was stored with.
        QCOMPARE(again.tree.columnWidth(Column::DocumentColumn), 280);
        // A language change lays the header out again, stored widths kept.
        again.manager.retranslate();
        // Laying the header out anew could put the default of 200 back, so the user's 123 is
        // checked once more.
        again.manager.decorateTreeWidget(true);
        QCOMPARE(again.tree.columnWidth(Column::StatusColumn), 123);
    }
};

LIRUNDA_TEST_MAIN(TestOperationsPanel)
#include "tst_operationspanel.moc"
