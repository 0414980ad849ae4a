// Aborting from the operations panel's row at each stage of each job started
// by a page script: the row says so at once, the job stops and goes, nothing
// more is asked of the service, and a row whose job has gone is inert.
#include "FakeHttp.h"
#include "FakeService.h"
#include "TestMain.h"
#include "operations_support.h"

#include "operations/CommonTask.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/LongTimeOperationManager.h"
#include "operations/OrderDesk.h"

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

using operationstest::DeskFixture;
using operationstest::ScriptedDialogs;

namespace {

// Long enough that only the abort can end the wait.
const int heldMs = 60000;

} // namespace

// Starts each job the way a page does, by calling script in a loaded page, and aborts it through
// the row's button. A test first resets the shared service with serveDocuments(), then holds or
// slows one answer, so that the job is caught at a known stage. The service's request log is used
// twice: the held request appearing in it shows that the stage was reached, and its unchanged
// length shows that the job asked for nothing more.
class TestOperationAbort : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests and started once, so routes and logged requests last from one test
    // to the next until serveDocuments() clears them.
    FakeService m_service;
    QTemporaryDir m_dir;

    // Holds only once the service has its port, so it is called from the tests and not kept in a
    // constant.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_service.port()); }
    // Searches the whole object tree below the desk, so zero means that the task objects
    // themselves have gone, which is more than their items having stopped.
    int tasksAlive(DeskFixture& fixture) const { return fixture.desk->findChildren<CommonTask*>().size(); }

    // Must run before a test installs its own routes, since it clears whatever was there.
    void serveDocuments()
    {
        m_service.clearRoutes();
        m_service.clearRequests();
        for (const QString& document : { QStringLiteral("/doc/1"), QStringLiteral("/doc/2"), QStringLiteral("/doc/3") })
            operationstest::serveAllowedDocument(m_service, document);
        // The documents are listed as 1, 3, 2: the order's second step is /doc/3, the one the
        // tests hold, and its third is /doc/2, whose silence shows that no further step began.
        m_service.route(QStringLiteral("/order/7/json"),
                        FakeResponse::json(QStringLiteral("{number: 7, customerHash: 'c', operation: 'print', documents: "
                                                          "[{url: '%1/doc/1', pages: [1]}, {url: '%1/doc/3', pages: [1]}, "
                                                          "{url: '%1/doc/2', pages: [1]}]}")
                                               .arg(base())
                                               .toUtf8()));
    }

private slots:
    void initTestCase()
    {
        // Qt Test runs no test of the class when this check fails, so the tests need not ask
        // whether the service is up.
        QVERIFY(testsupport::startAsTheService(m_service));
    }

    // held: the path whose answer does not come; "slow" sends the document
    // body slowly instead.
    void abortFromTheRow_data()
    {
        QTest::addColumn<QString>("statements");
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("slow");
        QTest::newRow("print asking permission")
            << "LirundaOrderDesk.print({url: BASE + '/doc/3', pages: [1, 2]});" << "/doc/3/access/print" << false;
        // Permission is answered here by the plain route from serveDocuments(), so the job gets
        // one request further than in the row above.
        QTest::newRow("print fetching a page")
            << "LirundaOrderDesk.print({url: BASE + '/doc/3', pages: [1, 2]});" << "/doc/3/page/1/print" << false;
        QTest::newRow("copy asking permission")
            << "LirundaOrderDesk.copy({url: BASE + '/doc/3', pages: [1, 2]});" << "/doc/3/access/copy" << false;
        QTest::newRow("copy fetching a page")
            << "LirundaOrderDesk.copy({url: BASE + '/doc/3', pages: [1, 2]});" << "/doc/3/page/1/copy" << false;
        QTest::newRow("download waiting for the answer")
            << "LirundaOrderDesk.download({url: BASE + '/doc/3'});" << "/doc/3/file" << false;
        // Same path as the row above, but the answer has begun, so the abort meets a transfer
        // under way and not a wait.
        QTest::newRow("download while data arrives")
            << "LirundaOrderDesk.download({url: BASE + '/doc/3'});" << "/doc/3/file" << true;
        // Held before the description is known, so this order has no steps yet when it is aborted.
        QTest::newRow("order reading its description")
            << "LirundaOrderDesk.executeOrder('7', BASE + '/order/7');" << "/order/7/json" << false;
    }

    void abortFromTheRow()
    {
        QFETCH(QString, statements);
        QFETCH(QString, held);
        QFETCH(bool, slow);
        serveDocuments();
        // Installed after serveDocuments(), which would otherwise clear it. The plain hold of
        // 60000 ms is twice the 30000 ms allowed for the item to stop below, so an item that
        // merely waited for its answer would fail the test.
        if (slow)
            m_service.route(held, FakeResponse::ok(QByteArray(400000, 'x')).throttled(20000));
        else
            m_service.route(held, FakeResponse::ok("{}").delayed(heldMs));
        DeskFixture fixture;
        ScriptedDialogs dialogs;
        // Both kinds of dialog get an answer, whichever of them the job of this data row asks for.
        dialogs.printerAnswers << QStringLiteral("file:") + m_dir.filePath(QStringLiteral("print.pdf"));
        const QString target = m_dir.filePath(QStringLiteral("saved.pdf"));
        // The directory lives as long as the test object, so a file left by an earlier data row
        // would spoil the check for a missing file below.
        QFile::remove(target);
        dialogs.fileAnswers << target;
        QVERIFY(fixture.loadPage(m_service));
        // The statements refer to BASE, so it has to exist in the page before they run.
        fixture.call(QStringLiteral("window.BASE = '%1';").arg(base()));

        QCOMPARE(fixture.call(statements), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.requestsTo(held).isEmpty(), 30000);
        QTRY_COMPARE(fixture.items.size(), 1);
        // Guarded, because the item is deleted at the end of the test and that deletion is itself
        // checked.
        QPointer<LongTimeOperationItem> item = fixture.items.first();
        QVERIFY(!item->isStopped());
        // Taken after the held request has arrived, so that request is part of the count and any
        // increase comes from after this point.
        const int requestsBefore = m_service.requestCount();

        QVERIFY(fixture.clickAbort(0));
        // Compared without waiting: the row has to change within the click, while the item's own
        // stop may take some turns of the event loop.
        QCOMPARE(fixture.row(0)->text(LongTimeOperationManager::StatusColumn), QStringLiteral("Operation aborted"));
        QVERIFY(!fixture.abortAction(0)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(item->isStopped(), 30000);
        QVERIFY(item->isFailed());
        // Waited for before the requests are counted again, since a task still alive could yet
        // send one.
        QTRY_COMPARE_WITH_TIMEOUT(tasksAlive(fixture), 0, 30000);
        QCOMPARE(m_service.requestCount(), requestsBefore);
        // The row keeps its word; the job's own last texts stay in the item.
        QCOMPARE(fixture.row(0)->text(LongTimeOperationManager::StatusColumn), QStringLiteral("Operation aborted"));
        // An aborted download must leave nothing under the name the user chose, not even the part
        // that had arrived.
        if (statements.contains(QLatin1String("download")))
            QVERIFY(!QFile::exists(target));

        // Gone from the panel on request, with its item.
        fixture.panel->clearFinishedOperations();
        // The row goes within the call but its item is released later, hence the wait on the next
        // check.
        QCOMPARE(fixture.tree.topLevelItemCount(), 0);
        QTRY_VERIFY(!item);
    }

    // Three print steps; the second is held while it fetches its page. Its
    // page is let through after the abort: a step the abort did not reach
    // would go on and print it.
    void abortAnOrderDuringItsSecondStep()
    {
        serveDocuments();
        // The route's lambda holds a copy of this pointer, so the gate lives as long as either the
        // route or the test needs it.
        auto gate = std::make_shared<FakeGate>();
        const QByteArray page = operationstest::bandedPagePdf(1);
        m_service.route(QStringLiteral("/doc/3/page/1/print"), [gate, page](const FakeRequest&) {
            return FakeResponse::ok(page, "application/pdf").heldBy(gate);
        });
        DeskFixture fixture;
        ScriptedDialogs dialogs;
        dialogs.printerAnswers << QStringLiteral("file:") + m_dir.filePath(QStringLiteral("order.pdf"));
        QVERIFY(fixture.loadPage(m_service));
        QCOMPARE(fixture.call(QStringLiteral("LirundaOrderDesk.executeOrder('7', '%1/order/7');").arg(base())),
                 QStringLiteral("ok"));
        // The steps run one after another, so a page request for /doc/3 also means that the first
        // step is over.
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.requestsTo(QStringLiteral("/doc/3/page/1/print")).isEmpty(), 30000);
        QCOMPARE(fixture.items.size(), 1);
        QPointer<LongTimeOperationItem> order = fixture.items.first();
        QTreeWidgetItem* orderRow = fixture.row(0);
        QCOMPARE(orderRow->childCount(), 3);
        // The order counts steps and not pages: one of its three is done.
        QCOMPARE(order->taskProgress(), 1u);

        QVERIFY(fixture.clickAbort(0));
        QTRY_VERIFY(order->isStopped());
        QVERIFY(order->isFailed());
        // Opened only after the order has stopped, so the page reaches a step that should already
        // have been told to end.
        gate->open();
        // The running step ends aborted and its item stops; the next one never starts.
        QTRY_COMPARE_WITH_TIMEOUT(tasksAlive(fixture), 0, 30000);
        QCOMPARE(orderRow->child(0)->text(LongTimeOperationManager::StatusColumn), QStringLiteral("All pages were processed"));
        const QString stepStatus = orderRow->child(1)->text(LongTimeOperationManager::StatusColumn);
        // The wording of the aborted step is left open; what matters is that it had started and
        // did not complete.
        QVERIFY2(stepStatus != QStringLiteral("Pending...") && stepStatus != QStringLiteral("All pages were processed"),
                 qPrintable(stepStatus));
        QCOMPARE(orderRow->child(2)->text(LongTimeOperationManager::StatusColumn), QStringLiteral("Pending..."));
        // A print asks for permission before it fetches pages, so this request would be the first
        // trace of the third step.
        QVERIFY(m_service.requestsTo(QStringLiteral("/doc/2/access/print")).isEmpty());
        // One printer question serves the whole order, although two of its steps had started.
        QCOMPARE(dialogs.asked, QStringList { "print" });
    }

    // A print waiting for its turn behind another is dropped from the queue.
    void abortAPrintWaitingForItsTurn()
    {
        serveDocuments();
        // The delay of 1500 ms keeps the first print busy on its second page while the one behind
        // it is aborted.
        m_service.route(QStringLiteral("/doc/3/page/2/print"),
                        FakeResponse::ok(operationstest::bandedPagePdf(2), "application/pdf").delayed(1500));
        DeskFixture fixture;
        ScriptedDialogs dialogs;
        dialogs.printerAnswers << QStringLiteral("file:") + m_dir.filePath(QStringLiteral("first.pdf"))
                               << QStringLiteral("file:") + m_dir.filePath(QStringLiteral("second.pdf"));
        QVERIFY(fixture.loadPage(m_service));
        QCOMPARE(fixture.call(QStringLiteral("LirundaOrderDesk.print({url: '%1/doc/3', pages: [1, 2]});"
                                             "LirundaOrderDesk.print({url: '%1/doc/1', pages: [1]});")
                                  .arg(base())),
                 QStringLiteral("ok"));
        // The waiting print has its item and row before its turn comes, which is what makes it
        // possible to abort it.
        QTRY_COMPARE(fixture.items.size(), 2);
        QPointer<LongTimeOperationItem> first = fixture.items.at(0);
        QPointer<LongTimeOperationItem> second = fixture.items.at(1);
        QVERIFY(fixture.clickAbort(1));
        QTRY_VERIFY_WITH_TIMEOUT(second->isStopped(), 30000);
        // Looked at as soon as the second has stopped: the abort must not wait for the running
        // print, nor stop it.
        QVERIFY(!first->isStopped());
        QTRY_VERIFY_WITH_TIMEOUT(first->isStopped(), 30000);
        QVERIFY(!first->isFailed());
        QVERIFY(second->isFailed());
        QTRY_COMPARE_WITH_TIMEOUT(tasksAlive(fixture), 0, 30000);
        // Checked once no task is left, so the dropped print can no longer take its turn.
        QVERIFY(m_service.requestsTo(QStringLiteral("/doc/1/access/print")).isEmpty());
    }

    // Once the job has gone, its row's abort changes nothing.
    void abortAfterTheJobHasGone()
    {
        serveDocuments();
        DeskFixture fixture;
        ScriptedDialogs dialogs;
        dialogs.fileAnswers << m_dir.filePath(QStringLiteral("done.pdf"));
        QVERIFY(fixture.loadPage(m_service));
        QCOMPARE(fixture.call(QStringLiteral("LirundaOrderDesk.copy({url: '%1/doc/1', pages: [1]});").arg(base())),
                 QStringLiteral("ok"));
        QTRY_COMPARE(fixture.items.size(), 1);
        QPointer<LongTimeOperationItem> item = fixture.items.first();
        QTRY_VERIFY_WITH_TIMEOUT(item->isStopped(), 30000);
        // The item stops before its task is necessarily destroyed, so both are awaited to be sure
        // that the job has gone.
        QTRY_COMPARE_WITH_TIMEOUT(tasksAlive(fixture), 0, 30000);
        const QString status = fixture.row(0)->text(LongTimeOperationManager::StatusColumn);
        // Goes to the action itself and not through the painted button, so the row's own answer to
        // an abort is what is tested.
        fixture.abortAction(0)->trigger();
        QCOMPARE(fixture.row(0)->text(LongTimeOperationManager::StatusColumn), status);
        QVERIFY(!item->isFailed());
        // Takes only rows that succeeded, so the row leaving shows again that the late abort did
        // not turn success into failure.
        fixture.panel->clearSuccessfulOperations();
        QCOMPARE(fixture.tree.topLevelItemCount(), 0);
    }
};

// The include below is needed because a class with Q_OBJECT is defined in a source file; without
// it the meta-object code would be missing at link time.
LIRUNDA_TEST_MAIN(TestOperationAbort)
#include "tst_operationabort.moc"
