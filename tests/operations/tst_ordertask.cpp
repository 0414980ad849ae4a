// Orders: the description read as data into steps, the steps run strictly
// one after another under the order's row, one printer for all print steps
// (a real print queue of the test's own scheduler), a file asked for each
// copy step, skipped steps, the final texts, and the repeats of the
// description request.
#include "FakeService.h"
#include "PrintScheduler.h"
#include "TestMain.h"
#include "operations_support.h"

#include "core/LirundaApplication.h"
#include "network/NetworkAccessManagerEx.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/LongTimeOperationManager.h"
#include "operations/OrderDesk.h"
#include "operations/OrderTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

using operationstest::DeskFixture;
using operationstest::ScriptedDialogs;

using operationstest::readFile;

namespace {

// The row must not be null. It serves both for the order's own row and for the step rows below it,
// since both keep their status in the same column.
QString statusOf(QTreeWidgetItem* row)
{
    return row->text(LongTimeOperationManager::StatusColumn);
}

} // namespace

// Lets a FakeResponse travel in a QVariant, which QTest::addColumn and QFETCH need for the
// "answer" column further down. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FakeResponse)

class TestOrderTask : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests: routes stay registered from one test to the next, while the recorded
    // requests are cleared in init(). Tests therefore use their own order numbers or register the
    // same path anew.
    FakeService m_service;
    PrintScheduler m_scheduler;
    QTemporaryDir m_dir;
    // Rebuilt for every test and every data row, so the item list and the tree start empty and row
    // 0 is the order under test.
    std::unique_ptr<DeskFixture> m_fixture;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    // The order item's progress values, from its announcement on.
    QList<int> m_rootProgress;

    // A function, not a constant, because the port is known only once the service has been
    // started.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_service.port()); }
    QString document(int n) const { return QStringLiteral("%1/doc/%2").arg(base()).arg(n); }

    // Replaces each BASE in a copy of the description with the service's address, so the literals
    // in the tests need not know the port. The match is case-sensitive.
    void serveOrder(const QString& number, const QString& description)
    {
        m_service.route(QStringLiteral("/order/%1/json").arg(number),
                        FakeResponse::json(QString(description).replace(QLatin1String("BASE"), base()).toUtf8()));
    }

    // Starts the order from the page and waits for its end; its item.
    LongTimeOperationItem* runOrder(const QString& number)
    {
        m_fixture->call(QStringLiteral("LirundaOrderDesk.executeOrder('%1', '%2/order/%1');").arg(number, base()));
        // Without an item after ten seconds the result is null, which is why callers test the
        // pointer before using it.
        if (!QTest::qWaitFor([this] { return !m_fixture->items.isEmpty(); }, 10000))
            return nullptr;
        LongTimeOperationItem* order = m_fixture->items.first();
        // Running out of time only warns. The item is returned still running, and the caller's own
        // isStopped() check then fails the test at the place where it matters.
        if (!QTest::qWaitFor([order] { return order->isStopped(); }, 120000))
            qWarning("The order did not end");
        return order;
    }

    // Statuses of the order's child rows, top to bottom, which is the order of the steps in the
    // description.
    QStringList stepStatuses() const
    {
        QStringList statuses;
        QTreeWidgetItem* orderRow = m_fixture->row(0);
        // The row is tested in the loop condition, so a missing order row gives an empty list and
        // no crash.
        for (int i = 0; orderRow && i < orderRow->childCount(); ++i)
            statuses << statusOf(orderRow->child(i));
        return statuses;
    }

    // Works like stepStatuses(), on the column that names the document and its pages.
    QStringList stepTitles() const
    {
        QStringList titles;
        QTreeWidgetItem* orderRow = m_fixture->row(0);
        for (int i = 0; orderRow && i < orderRow->childCount(); ++i)
            titles << orderRow->child(i)->text(LongTimeOperationManager::DocumentColumn);
        return titles;
    }

private slots:
    // Runs once before all tests. If a check fails here, Qt Test runs none of the test functions.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_scheduler.start(&error), qPrintable(error));
        QVERIFY(testsupport::startAsTheService(m_service));
        // Documents 1 and 2 may be printed and copied in every test. Their page n is recognised
        // later by darkestBand() returning n, so a test can tell which pages came out and in what
        // order.
        for (const QString& path : { QStringLiteral("/doc/1"), QStringLiteral("/doc/2") }) {
            m_service.route(path + QStringLiteral("/access/print"), FakeResponse::json(R"({"Allowed": true})"));
            m_service.route(path + QStringLiteral("/access/copy"), FakeResponse::json(R"({"Allowed": true})"));
            operationstest::serveBandedPages(m_service, path, QStringLiteral("print"));
            operationstest::serveBandedPages(m_service, path, QStringLiteral("copy"));
        }
    }

    void cleanupTestCase() { m_scheduler.stop(); }

    // Runs before each test function and again before each data row.
    void init()
    {
        m_fixture.reset(new DeskFixture);
        m_dialogs.reset(new ScriptedDialogs);
        m_rootProgress.clear();
        // Connected before the page is loaded, thus before any script can start an order, so no
        // progress value reported after the announcement is missed.
        connect(m_fixture->desk, &OrderDesk::operationItemReady, this, [this](LongTimeOperationItem* item) {
            connect(item, &LongTimeOperationItem::progressChanged, this, [this](int value) { m_rootProgress << value; });
        });
        QVERIFY(m_fixture->loadPage(m_service));
        // Drops whatever the page load itself requested, so that the tests see only the order's
        // traffic.
        m_service.clearRequests();
    }

    // Both objects are destroyed here and not left to the next init(): reset(new ...) builds the
    // new object before deleting the old one, so two would be alive at once.
    void cleanup()
    {
        m_fixture.reset();
        m_dialogs.reset();
    }

    // Three print steps and an element that is no document, on one printer.
    void printOrderOnTheQueue()
    {
        // The hash holds a space and a plus, which a query string can easily garble. The operation
        // is in capitals, and the first address has a query of its own.
        serveOrder(QStringLiteral("11"), QStringLiteral(
            "{\"number\": 11, \"customerHash\": \"cust 1+2\", \"operation\": \"PRINT\", \"documents\": ["
            "{\"url\": \"BASE/doc/1?session=4\", \"pages\": [1, 2]}, 5,"
            "{\"url\": \"BASE/doc/2\", \"pages\": [3]}, {\"url\": \"BASE/doc/1\", \"pages\": [4]}]}"));
        // A single answer for three steps: the printer chosen at the first one has to serve the
        // whole order.
        m_dialogs->printerAnswers << QStringLiteral("queue:") + m_scheduler.queueName();
        // Output of earlier jobs must go, or the wait at the end could pick up a file this order
        // did not print.
        m_scheduler.removeOutput();

        // A QPointer, because the item may be deleted while events are being processed; it then
        // turns null and the next check fails cleanly.
        QPointer<LongTimeOperationItem> order = runOrder(QStringLiteral("11"));
        QVERIFY(order && order->isStopped());
        QVERIFY2(!order->isFailed(), qPrintable(order->taskStatus() + QLatin1Char(' ') + stepStatuses().join(',')));
        QCOMPARE(statusOf(m_fixture->row(0)), QStringLiteral("Successfuly finished"));
        QCOMPARE(m_fixture->row(0)->text(LongTimeOperationManager::OperationColumn), QStringLiteral("Order-11"));
        QCOMPARE(m_dialogs->asked, QStringList { "print" });
        // The titles carry neither the port nor the query "?session=4", and neighbouring pages are
        // joined, 1 and 2 to "1-2". The element 5 leaves no row.
        QCOMPARE(stepTitles(), (QStringList { "http://127.0.0.1/doc/1, Pages: 1-2", "http://127.0.0.1/doc/2, Pages: 3",
                                              "http://127.0.0.1/doc/1, Pages: 4" }));
        // Four elements in the list but three steps: the skipped one does not count towards the
        // maximum.
        QCOMPARE(order->taskProgressMaximum(), 3u);
        // Steps begun before the current one, then all of them.
        QCOMPARE(m_rootProgress, (QList<int> { 0, 0, 1, 2, 3 }));

        // One step after the other, each with the order's customer hash.
        QStringList documents;
        for (const FakeRequest& request : m_service.requests()) {
            if (!request.path.startsWith(QLatin1String("/doc/")))
                continue;
            QCOMPARE(request.queryValue(QStringLiteral("customerHash")), QStringLiteral("cust 1+2"));
            // Sections 1 to 2 of "/doc/1/access/print" are "doc/1", as section 0 is the empty text
            // before the first slash.
            const QString document = request.path.section(QLatin1Char('/'), 1, 2);
            // Only neighbouring repeats are merged. Steps that overlapped would alternate between
            // documents and make the list longer than the three entries expected below.
            if (documents.isEmpty() || documents.last() != document)
                documents << document;
        }
        QCOMPARE(documents, (QStringList { "doc/1", "doc/2", "doc/1" }));

        // The last job on the queue is the last step's page.
        QByteArray pdf;
        // The condition is evaluated again and again until it holds. The output is read only once
        // the scheduler is idle, and the assignment leaves the bytes in pdf for the checks that
        // follow.
        QTRY_VERIFY2_WITH_TIMEOUT(m_scheduler.isIdle() && !(pdf = m_scheduler.output()).isEmpty(),
                                  qPrintable(m_scheduler.log()), 60000);
        const QList<QImage> pages = operationstest::renderPdf(pdf, 30);
        // The last step asked for page 4 alone, so one page with band 4 shows that its job was
        // also the last to reach the queue.
        QCOMPARE(pages.size(), 1);
        QCOMPARE(operationstest::darkestBand(pages.first()), 4);
    }

    // A declined file skips its step; the order goes on and ends with errors.
    void copyOrderWithADeclinedFile()
    {
        // Here the number is a string and the hash a number, the reverse of order 11; the hash
        // must still reach the service as the text "12".
        serveOrder(QStringLiteral("12"), QStringLiteral(
            "{number: '12', customerHash: 12, operation: 'copy', documents: ["
            "{url: 'BASE/doc/1', pages: [1, 2]}, {url: 'BASE/doc/2', pages: [2, 1]}]}"));
        const QString target = m_dir.filePath(QStringLiteral("order-copy.pdf"));
        // Answers are used up in order: the first step gets no file name, the second gets the
        // target.
        m_dialogs->fileAnswers << QString() << target;

        QPointer<LongTimeOperationItem> order = runOrder(QStringLiteral("12"));
        QVERIFY(order && order->isStopped());
        // One skipped step is enough to make the whole order count as failed, even though the
        // other one succeeds.
        QVERIFY(order->isFailed());
        QCOMPARE(statusOf(m_fixture->row(0)), QStringLiteral("Finished with errors. Unfold item for details"));
        QCOMPARE(m_fixture->row(0)->foreground(LongTimeOperationManager::StatusColumn).color(), QColor(Qt::red));
        // Unlike the printer, the file is asked for once per copy step.
        QCOMPARE(m_dialogs->asked, (QStringList { "save:Choose file to save", "save:Choose file to save" }));
        QCOMPARE(stepStatuses().first(), QStringLiteral("Filename is not entered"));
        QTreeWidgetItem* skipped = m_fixture->row(0)->child(0);
        QCOMPARE(skipped->foreground(LongTimeOperationManager::StatusColumn).color(), QColor(Qt::red));

        QList<QImage> pages;
        // Reads the file anew on each try until it has two pages; the assignment keeps the pages
        // of the last try for the band checks.
        QTRY_COMPARE((pages = operationstest::renderPdf(readFile(target), 30)).size(), 2);
        // Pages were asked for as [2, 1] and must be written in that order, not sorted.
        QCOMPARE(operationstest::darkestBand(pages.at(0)), 2);
        QCOMPARE(operationstest::darkestBand(pages.at(1)), 1);
        // The file dialog comes before the permission request, so a declined step sends the
        // service nothing.
        QVERIFY(m_service.requestsTo(QStringLiteral("/doc/1/access/copy")).isEmpty());
        for (const FakeRequest& request : m_service.requests()) {
            if (request.path.startsWith(QLatin1String("/doc/2/")))
                QCOMPARE(request.queryValue(QStringLiteral("customerHash")), QStringLiteral("12"));
        }
    }

    // A cancelled print dialog skips that step and is asked again at the next.
    void cancelledPrintDialogIsAskedAgain()
    {
        // An empty customer hash is accepted. Leaving the key out is not, as the "no customer
        // hash" row below shows.
        serveOrder(QStringLiteral("13"), QStringLiteral(
            "{number: 13, customerHash: '', operation: 'print', documents: ["
            "{url: 'BASE/doc/1', pages: [1]}, {url: 'BASE/doc/2', pages: [1]}]}"));
        const QString target = m_dir.filePath(QStringLiteral("order-print.pdf"));
        // The cancelled answer must not be remembered as the order's printer: the second step has
        // to ask again and then gets the file.
        m_dialogs->printerAnswers << QString() << QStringLiteral("file:") + target;

        QPointer<LongTimeOperationItem> order = runOrder(QStringLiteral("13"));
        QVERIFY(order && order->isStopped());
        QCOMPARE(m_dialogs->asked, (QStringList { "print", "print" }));
        QCOMPARE(statusOf(m_fixture->row(0)), QStringLiteral("Finished with errors. Unfold item for details"));
        QCOMPARE(stepStatuses().first(), QStringLiteral("Printer is not selected"));
        // One page, from the second step only; the skipped first step adds none.
        QTRY_COMPARE(operationstest::pdfPageSizes(readFile(target)).size(), 1);
        QVERIFY(m_service.requestsTo(QStringLiteral("/doc/1/access/print")).isEmpty());
    }

    // Printed to a file, every print step's pages end up in it, in order;
    // one that cannot be printed adds nothing and the others stay.
    void printOrderIntoAFileKeepsEveryStep_data()
    {
        QTest::addColumn<bool>("middleStepFails");
        QTest::newRow("all steps printed") << false;
        QTest::newRow("a page of the middle step cannot be fetched") << true;
    }

    void printOrderIntoAFileKeepsEveryStep()
    {
        QFETCH(bool, middleStepFails);
        // Document 3 is document 2 with page 6 forbidden.
        m_service.route(QStringLiteral("/doc/3/access/print"), FakeResponse::json(R"({"Allowed": true})"));
        operationstest::serveBandedPages(m_service, QStringLiteral("/doc/3"), QStringLiteral("print"));
        // Registered after serveBandedPages(), so that it takes the place of the page 6 routed
        // there.
        m_service.route(QStringLiteral("/doc/3/page/6/print"), FakeResponse::withStatus(403, "Forbidden"));
        // The middle step takes document 3 or 2 depending on the row; BASE is filled in later by
        // serveOrder().
        serveOrder(QStringLiteral("14"), QStringLiteral(
            "{number: 14, customerHash: '', operation: 'print', documents: ["
            "{url: 'BASE/doc/1', pages: [1, 2, 3]}, {url: 'BASE/doc/%1', pages: [5, 6]}, "
            "{url: 'BASE/doc/2', pages: [4]}]}").arg(middleStepFails ? 3 : 2));
        // The flag becomes 0 or 1 in the name. The directory is shared by all tests, so each row
        // needs its own file.
        const QString target = m_dir.filePath(QStringLiteral("order-print-%1.pdf").arg(middleStepFails));
        m_dialogs->printerAnswers << QStringLiteral("file:") + target;

        QPointer<LongTimeOperationItem> order = runOrder(QStringLiteral("14"));
        QVERIFY(order && order->isStopped());
        QCOMPARE(order->isFailed(), middleStepFails);
        QList<int> bands;
        // Read once, without retries: the file has to be complete by the time the order stops.
        for (const QImage& page : operationstest::renderPdf(readFile(target), 30))
            bands << operationstest::darkestBand(page);
        // In the failing row page 5 could be fetched and page 6 could not. Neither appears, so a
        // step adds all of its pages or none.
        QCOMPARE(bands, middleStepFails ? (QList<int> { 1, 2, 3, 4 }) : (QList<int> { 1, 2, 3, 5, 6, 4 }));
        // Nothing of the steps' documents is left beside it.
        const QString name = QFileInfo(target).fileName();
        // The pattern also finds hidden files and any whose name merely begins with the target's,
        // such as a partial file with an added suffix.
        QCOMPARE(QDir(m_dir.path()).entryList({ name + QLatin1Char('*') }, QDir::Files | QDir::Hidden),
                 QStringList { name });
    }

    // Every print and save dialog is cancelled here: the rows show what was read.
    void descriptionsReadAsData_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("info"); // of a refused description

        QTest::newRow("operation in capitals, an element that is no document skipped")
            << "{\"number\": 1, \"customerHash\": \"h\", \"operation\": \"PRINT\", \"documents\": ["
               "{\"url\": \"BASE/doc/1\", \"pages\": [1, 2]}, 5, {\"url\": \"BASE/doc/2\", \"pages\": [3]}]}"
            << QStringList { "http://127.0.0.1/doc/1, Pages: 1-2", "http://127.0.0.1/doc/2, Pages: 3" } << "";
        // The string '4' becomes 4 and 2.7 becomes 2. The title lists them in ascending order,
        // "2,4", although the description has 4 first.
        QTest::newRow("bare keys and single quotes, pages converted to integers")
            << "{number: 1, customerHash: 'h', operation: 'Copy', documents: [{url: 'BASE/doc/1', pages: ['4', 2.7]}]}"
            << QStringList { "http://127.0.0.1/doc/1, Pages: 2,4" } << "";
        QTest::newRow("unknown operation") << "{number: 1, customerHash: 'h', operation: 'fax', documents: "
                                              "[{url: 'BASE/doc/1', pages: [1]}]}"
                                           << QStringList() << "";
        QTest::newRow("no customer hash") << "{number: 1, operation: 'print', documents: "
                                             "[{url: 'BASE/doc/1', pages: [1]}]}"
                                          << QStringList() << "";
        QTest::newRow("empty document list")
            << "{number: 1, customerHash: 'h', operation: 'print', documents: []}" << QStringList() << "";
        QTest::newRow("documents not a list")
            << "{number: 1, customerHash: 'h', operation: 'print', documents: {url: 'BASE/doc/1', pages: [1]}}"
            << QStringList() << "";
        QTest::newRow("a document with no pages") << "{number: 1, customerHash: 'h', operation: 'print', documents: "
                                                     "[{url: 'BASE/doc/1', pages: []}]}"
                                                  << QStringList() << "";
        // An object without url refuses the whole order, the good first document included, whereas
        // an element that is no object, like the 5 above, is merely skipped.
        QTest::newRow("a second document without url, after a good one")
            << "{number: 1, customerHash: 'h', operation: 'print', documents: "
               "[{url: 'BASE/doc/1', pages: [1]}, {pages: [1]}]}"
            << QStringList() << "";
        QTest::newRow("a javascript document")
            << "{number: 1, customerHash: 'h', operation: 'print', documents: [{url: 'javascript:alert(1)', pages: [1]}]}"
            << QStringList() << "Document 1: only http and https addresses are accepted";
        // The message counts documents from 1, so the second element is "Document 2".
        QTest::newRow("a file document") << "{number: 1, customerHash: 'h', operation: 'copy', documents: "
                                            "[{url: 'BASE/doc/1', pages: [1]}, {url: 'file:///etc/passwd', pages: [1]}]}"
                                         << QStringList() << "Document 2: only http and https addresses are accepted";
        QTest::newRow("more pages than any document has")
            << "{number: 1, customerHash: 'h', operation: 'print', documents: [{url: 'BASE/doc/1', pages: [PAGES]}]}"
            << QStringList() << "Document 1 asks for 100001 pages; at most 100000 are accepted";
        // Exactly at the bound is still accepted. All entries are page 1, and the title shows the
        // repeats as a single "1".
        QTest::newRow("as many pages as a document can have")
            << "{number: 1, customerHash: 'h', operation: 'print', documents: [{url: 'BASE/doc/1', pages: [MOST_PAGES]}]}"
            << QStringList { "http://127.0.0.1/doc/1, Pages: 1" } << "";
        // Run as a script this would yield an object; read as data it has to be refused.
        QTest::newRow("script, not data") << "(function() { return {number: 1}; })()" << QStringList() << "";
    }

    void descriptionsReadAsData()
    {
        QFETCH(QString, description);
        QFETCH(QStringList, steps);
        QFETCH(QString, info);
        // MOST_PAGES: the bound on one document's pages; PAGES: one more.
        for (const QString& placeholder : { QStringLiteral("MOST_PAGES"), QStringLiteral("PAGES") }) {
            // MOST_PAGES is tried first because it contains PAGES: the other way round, its row
            // would become "MOST_1,1,..." and no longer be a list of numbers.
            if (!description.contains(placeholder))
                continue;
            // With the bound at 100000, MOST_PAGES gives 100000 entries and PAGES gives 100001,
            // the first count to be refused.
            const int count = OrderDesk::maxPages + (placeholder == QLatin1String("PAGES") ? 1 : 0);
            QStringList manyPages;
            for (int i = 0; i < count; ++i)
                manyPages << QStringLiteral("1");
            description.replace(placeholder, manyPages.join(QLatin1Char(',')));
        }
        serveOrder(QStringLiteral("20"), description);

        QPointer<LongTimeOperationItem> order = runOrder(QStringLiteral("20"));
        QVERIFY(order && order->isStopped());
        // Holds for both kinds of row: a refused description fails at once, an accepted one
        // because its dialogs are all cancelled.
        QVERIFY(order->isFailed());
        QCOMPARE(stepTitles(), steps);
        if (steps.isEmpty()) {
            QCOMPARE(order->taskStatus(), QStringLiteral("Parsing order data error"));
            QVERIFY(order->isCriticalTaskStatus());
            QCOMPARE(order->taskInfo(), info);
            // The refusal comes before any step starts, so no dialog may have been shown.
            QCOMPARE(m_dialogs->asked, QStringList());
        } else {
            QCOMPARE(order->taskProgressMaximum(), quint32(steps.size()));
            QCOMPARE(order->taskStatus(), QStringLiteral("Finished with errors. Unfold item for details"));
        }
        // Nothing was asked of any document.
        for (const FakeRequest& request : m_service.requests())
            QVERIFY2(!request.path.startsWith(QLatin1String("/doc/")), qPrintable(request.path));
    }

    // The order's row stopped and was cleared before its description came
    // (its item stopped behind the order's back): no step is made or run.
    void orderWhoseRowIsGoneRunsNoStep()
    {
        const QByteArray description = QStringLiteral(
            "{\"number\": 21, \"customerHash\": \"c\", \"operation\": \"print\", \"documents\": ["
            "{\"url\": \"%1/doc/1\", \"pages\": [1]}]}").arg(base()).toUtf8();
        // The handler runs when the request arrives, exactly between the start of the order and
        // its description. It keeps its own copy of the text, since the route outlives this
        // function.
        m_service.route(QStringLiteral("/order/21/json"), [this, description](const FakeRequest&) {
            // Qt may send the request again, and by then the item can already be gone.
            if (!m_fixture->items.isEmpty() && m_fixture->items.first()) {
                // Finishing has to come first, as the panel clears only finished operations.
                m_fixture->items.first()->finishOperation();
                m_fixture->panel->clearFinishedOperations();
            }
            return FakeResponse::json(description);
        });
        // A working printer is on offer, so a step that ran after all would show up in the checks
        // on dialogs and requests.
        m_dialogs->printerAnswers << QStringLiteral("queue:") + m_scheduler.queueName();
        // runOrder() would not do here: it waits on the item, which is removed halfway through.
        m_fixture->call(QStringLiteral("LirundaOrderDesk.executeOrder('21', '%1/order/21');").arg(base()));
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requestsTo(QStringLiteral("/order/21/json")).size(), 1, 30000);
        // Waits until the desk has no order task left. Only then do the checks that nothing
        // happened mean anything.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->desk->findChildren<OrderTask*>().size(), 0, 30000);
        QCOMPARE(m_fixture->tree.topLevelItemCount(), 0);
        QCOMPARE(m_dialogs->asked, QStringList());
        QVERIFY(m_service.requestsTo(QStringLiteral("/doc/1/access/print")).isEmpty());
    }

    // The description request is repeated three times, a second apart, by
    // the job alone: a service that closes every connection unanswered is
    // handed the request four times, as one that answers with an error is
    // asked four times. Qt may send each of the four again by itself, up to
    // three times per connection until an answer comes.
    void descriptionRequestRepeatedThreeTimes_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("info");
        QTest::newRow("server error") << FakeResponse::withStatus(500, "Broken")
                                      << QStringLiteral("Status code: 500, server replied: Broken");
        QTest::newRow("closed unanswered") << FakeResponse::closedUnanswered()
                                           << QStringLiteral("Internal error code: 2, details: Connection closed");
    }

    void descriptionRequestRepeatedThreeTimes()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, info);
        const QString path = QStringLiteral("/order/30/json");
        m_service.route(path, answer);
        auto* manager = qobject_cast<NetworkAccessManagerEx*>(LirundaApplication::networkAccessManager());
        // The cast gives null if the application's manager is of another class, and there would be
        // nothing to observe.
        QVERIFY(manager);
        int sends = 0;
        // Counts requests as they are handed to the manager, so a resend inside Qt's own
        // connection handling is not included. The path is compared because other traffic may pass
        // through the same manager.
        manager->setRequestObserver([&sends, path](QNetworkAccessManager::Operation, const QNetworkRequest& request) {
            sends += request.url().path() == path ? 1 : 0;
        });
        QElapsedTimer clock;
        clock.start();
        QPointer<LongTimeOperationItem> order = runOrder(QStringLiteral("30"));
        // Removed before the first check that can return early: the observer refers to the local
        // counter, which must not be touched after this function ends.
        manager->setRequestObserver(nullptr);
        QVERIFY(order && order->isStopped());
        // The first request plus three repeats.
        QCOMPARE(sends, 4);
        const int arrivals = m_service.requestsTo(path).size();
        // Each of the four requests may reach the service up to four times, once and three resends
        // by Qt, hence 4 to 16 arrivals.
        QVERIFY2(arrivals >= 4 && arrivals <= 4 * 4, qPrintable(QStringLiteral("%1 arrivals").arg(arrivals)));
        // An answered request gives Qt no cause to resend, so here arrivals and requests must
        // match exactly.
        if (answer.status == 500)
            QCOMPARE(arrivals, 4);
        // Three pauses of one second lie between four requests. Only the lower bound is checked,
        // as a slow machine may take longer.
        QVERIFY(clock.elapsed() >= 3000);
        QCOMPARE(order->taskStatus(), QStringLiteral("Network error"));
        QCOMPARE(order->taskInfo(), info);
        // Without a description there are no steps, so the order's row stays without children.
        QCOMPARE(m_fixture->row(0)->childCount(), 0);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output must be included in this same file,
// after the class definition.
LIRUNDA_TEST_MAIN(TestOrderTask)
#include "tst_ordertask.moc"
