// The order desk called from a real page script: the four script calls with
// good and bad arguments, the dialogs run only after the script call has
// returned, one at a time, and what each accepted call starts; what scripts
// can reach of the desk; the print queue and copies beside it; downloads
// handed over with their reply; the standard dialogs.
#include "FakeService.h"
#include "TestMain.h"
#include "operations_support.h"

#include "core/ScriptBridge.h"
#include "network/NetworkAccessManagerEx.h"
#include "operations/CommonTask.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/LongTimeOperationManager.h"
#include "operations/OperationDialogChooser.h"
#include "operations/OrderDesk.h"
#include "operations/OrderTask.h"

#include <QAbstractPrintDialog>
#include <QDialog>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSettings>

using operationstest::DeskFixture;
using operationstest::ScriptedDialogs;
using operationstest::TaskLog;

using operationstest::readFile;

namespace {

// Byte i holds the low eight bits of i * 31 + 7, so the start reads 7, 38, 69. As 31 is odd, the
// pattern repeats only after 256 bytes: a short, shifted or zero-filled copy of these 150000 bytes
// compares unequal.
QByteArray documentBytes()
{
    QByteArray bytes(150000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + 7);
    return bytes;
}

// The statements of a script call with so many pages.
QString manyPages(const QString& call, int count)
{
    // The loop bound %2 stands before %1 in the text, but arg() fills the lowest-numbered marker
    // first: the call name goes to %1, the count to %2. The statements need window.BASE, which
    // init() sets in the page.
    return QStringLiteral("var pages = []; for (var i = 0; i < %2; ++i) pages.push(1); "
                          "LirundaOrderDesk.%1({url: BASE + '/doc/1', pages: pages});")
        .arg(call)
        .arg(count);
}

QString tooManyPages(const QString& call)
{
    // One page over the bound is the smallest count to be refused; the rows that call manyPages()
    // with maxPages itself hold the other side of the limit.
    return manyPages(call, OrderDesk::maxPages + 1);
}

// Counts the queued calls an object is given.
class QueuedCallCounter : public QObject
{
public:
    // The filter sees events as they are delivered, not as they are posted, so a call queued
    // before the counter was made still counts. Qt drops the filter when the counter is destroyed,
    // so it may live in a short block.
    explicit QueuedCallCounter(QObject* watched) { watched->installEventFilter(this); }
    int calls = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A queued slot call reaches its receiver as a MetaCall event.
        if (event->type() == QEvent::MetaCall)
            ++calls;
        // False lets the event go on to the watched object: counting must not swallow the calls,
        // or the desk would stall.
        return false;
    }
};

} // namespace

// Each test gets a new desk and page from init(), while the service and the directory serve the
// whole run. A test sets the answers the dialogs will give, makes a script call through the
// fixture, then lets the event loop run and compares three records: the dialogs asked, the items
// announced and the requests the service got. Answers must be in place before the event loop runs,
// since that is when the dialogs are asked.
class TestOrderDesk : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests: init() clears its recorded requests but not its routes, so a route set
    // in one test is not taken back by init() or cleanup().
    FakeService m_service;
    // Files written here stay until the run ends, and rows that name the same file, such as
    // print.pdf, write over each other's output.
    QTemporaryDir m_dir;
    std::unique_ptr<DeskFixture> m_fixture;
    std::unique_ptr<ScriptedDialogs> m_dialogs;

    // Meaningful only once the service has started and has a port, hence the order of steps in
    // initTestCase().
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_service.port()); }
    // Fills the placeholders in answers and expected titles. The order matters: BASE_NO_PORT
    // contains both BASE and PORT, so it goes first; with BASE first, "BASE_NO_PORT/doc/1" would
    // become the address with its port followed by "_NO_PORT/doc/1". DIR goes last, so that a
    // directory name holding one of the other words is left as it is.
    QString expand(QString text) const
    {
        return text.replace(QLatin1String("BASE_NO_PORT"), QLatin1String("http://127.0.0.1"))
            .replace(QLatin1String("BASE"), base())
            .replace(QLatin1String("PORT"), QString::number(m_service.port()))
            .replace(QLatin1String("DIR"), m_dir.path());
    }
    // Works on its own copy of the list. An empty text stays empty, so an answer that means cancel
    // still means cancel.
    QStringList expand(QStringList texts) const
    {
        for (QString& text : texts)
            text = expand(text);
        return texts;
    }
    // The description of an order of one step: page 1 of the document.
    void routeOrder(const QString& number, const QString& operation, const QString& document)
    {
        // The three-argument arg() fills its markers in one pass, so a percent sign in the address
        // would not be taken for a marker. The document is a path with a leading slash, put
        // straight after base(). Keys are unquoted and texts single-quoted, so the reader of an
        // order has to take more than strict JSON.
        m_service.route(QStringLiteral("/order/%1/json").arg(number),
                        FakeResponse::json(QStringLiteral("{number: %1, customerHash: 'c', operation: '%2', "
                                                          "documents: [{url: '%3', pages: [1]}]}")
                                               .arg(number, operation, base() + document)
                                               .toUtf8()));
    }
    // A call the dialogs cancel, after the calls under test: once it has been
    // asked, every call before it has been dealt with.
    void callTheSentinel()
    {
        // With no printer answer left the sentinel's dialog counts as cancelled. An answer that a
        // refused call had not used up would otherwise be taken by the sentinel and start a print.
        m_dialogs->printerAnswers.clear();
        QCOMPARE(m_fixture->call(QStringLiteral("LirundaOrderDesk.print({url: BASE + '/doc/sentinel', pages: [1]});")),
                 QStringLiteral("ok"));
    }

private slots:
    // The service has to start first: routeOrder() writes its port into the order's description.
    // Order 42 prints page 1 of /doc/2, and /doc/1/file is what a download of /doc/1 is compared
    // with.
    void initTestCase()
    {
        QVERIFY(testsupport::startAsTheService(m_service));
        for (const QString& document : { QStringLiteral("/doc/1"), QStringLiteral("/doc/2") })
            operationstest::serveAllowedDocument(m_service, document);
        m_service.route(QStringLiteral("/doc/1/file"), FakeResponse::ok(documentBytes(), "application/pdf"));
        routeOrder(QStringLiteral("42"), QStringLiteral("print"), QStringLiteral("/doc/2"));
    }

    void init()
    {
        // The scripted dialogs are in place before the page loads and before a script can call the
        // desk.
        m_fixture.reset(new DeskFixture);
        m_dialogs.reset(new ScriptedDialogs);
        QVERIFY(m_fixture->loadPage(m_service));
        // Set after the load, since a new page brings a new window object. Scripts in the tests
        // read this variable themselves; their BASE is not the placeholder that expand() fills.
        m_fixture->call(QStringLiteral("window.BASE = '%1';").arg(base()));
        // Comes last, so that the requests of the page load do not count where a test expects
        // none.
        m_service.clearRequests();
    }

    void cleanup()
    {
        // The desk goes before the scripted dialogs, so no desk is left that could ask once their
        // answers are gone.
        m_fixture.reset();
        m_dialogs.reset();
    }

    // outcome: "success", the last status of a failed operation, or empty
    // where nothing is to be started. pages: pages in the output PDF (-1: not
    // a PDF).
    void scriptCalls_data()
    {
        // printers and files are the answers the dialogs will give; asked is the log of dialogs
        // expected, in order. A kind of -1 marks a call that leaves no item, and its title,
        // outcome and pages are then not looked at. The title is the text of the document column.
        QTest::addColumn<QString>("statements");
        QTest::addColumn<QStringList>("printers");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("pages");

        const QStringList none;
        const QStringList printDialog { "print" };
        // The log entry of a save dialog is "save:" and its caption, which is how a copy and a
        // download are told apart.
        const QStringList copyDialog { "save:Choose file to save" };
        const QStringList downloadDialog { "save:Enter filename to save" };
        // "file:" and a path accept the print dialog with output into that file; scriptCalls()
        // cuts the prefix off again to find the PDF.
        const QStringList printer { "file:DIR/print.pdf" };
        const QStringList copyFile { "DIR/copy.pdf" };

        QTest::newRow("print: a document and its pages")
            << "LirundaOrderDesk.print({url: BASE + '/doc/1', pages: [1, 2]});" << printer << none << printDialog
            << int(LongTimeOperationItem::Print) << "BASE_NO_PORT/doc/1, Pages: 1-2" << "success" << 2;
        // '2' becomes 2, 5 stays and 'x' becomes 0. The title sorts them to 0,2,5, and three pages
        // are printed.
        QTest::newRow("print: numeric texts read as numbers, anything else 0")
            << "LirundaOrderDesk.print({url: BASE + '/doc/1', pages: ['2', 5, 'x']});" << printer << none
            << printDialog << int(LongTimeOperationItem::Print) << "BASE_NO_PORT/doc/1, Pages: 0,2,5" << "success" << 3;
        // The list has eight entries, the hole between the commas included. Six of them become 0
        // beside the 2 and the 1, so the title shows the distinct pages 0, 1 and 2 as 0-2, while
        // the output keeps the repeats and has eight pages.
        QTest::newRow("print: NaN, infinities and anything else are page 0")
            << "LirundaOrderDesk.print({url: BASE + '/doc/1', pages: [NaN, 2, Infinity, undefined, null, true, , 1]});"
            << printer << none << printDialog << int(LongTimeOperationItem::Print) << "BASE_NO_PORT/doc/1, Pages: 0-2"
            << "success" << 8;
        // The user name stays in the title and the password goes. Pages 5, 1, 2, 3 are sorted and
        // runs joined: 1-3,5.
        QTest::newRow("print: title without port, query, fragment and password")
            << "LirundaOrderDesk.print({url: 'http://reader:secret@' + location.host + '/doc/1?x=1#top', pages: [5, 1, 2, 3]});"
            << printer << none << printDialog << int(LongTimeOperationItem::Print)
            << "http://reader@127.0.0.1/doc/1, Pages: 1-3,5" << "success" << 4;
        // Such a call is not dropped in silence: it gets a row that has already failed, without a
        // dialog, and the title leaves the page list out.
        QTest::newRow("print: more pages than any document has")
            << tooManyPages("print") << printer << none << none << int(LongTimeOperationItem::Print)
            << "BASE_NO_PORT/doc/1" << "Too many pages requested" << -1;
        // The dialog coming up proves that the count was accepted. With no printer answer it is
        // cancelled, so nothing of that size is printed.
        QTest::newRow("print: as many pages as a document can have")
            << manyPages("print", OrderDesk::maxPages) << none << none << printDialog << -1 << "" << "" << -1;
        // From here to the native slot the calls are malformed or out of reach, and neither a
        // dialog nor an item may follow.
        QTest::newRow("print: empty page list") << "LirundaOrderDesk.print({url: BASE + '/doc/1', pages: []});"
                                                << printer << none << none << -1 << "" << "" << -1;
        QTest::newRow("print: no pages") << "LirundaOrderDesk.print({url: BASE + '/doc/1'});" << printer << none
                                         << none << -1 << "" << "" << -1;
        QTest::newRow("print: pages not a list") << "LirundaOrderDesk.print({url: BASE + '/doc/1', pages: 3});"
                                                 << printer << none << none << -1 << "" << "" << -1;
        QTest::newRow("print: no url") << "LirundaOrderDesk.print({pages: [1]});" << printer << none << none << -1
                                       << "" << "" << -1;
        // An address without a scheme is refused, not resolved against the page's own address.
        QTest::newRow("print: relative url") << "LirundaOrderDesk.print({url: 'doc/1', pages: [1]});" << printer
                                             << none << none << -1 << "" << "" << -1;
        QTest::newRow("print: url not a text") << "LirundaOrderDesk.print({url: 5, pages: [1]});" << printer << none
                                               << none << -1 << "" << "" << -1;
        QTest::newRow("print: an array instead of an object")
            << "LirundaOrderDesk.print([BASE + '/doc/1', [1]]);" << printer << none << none << -1 << "" << "" << -1;
        QTest::newRow("print: a number instead of an object")
            << "LirundaOrderDesk.print(42);" << printer << none << none << -1 << "" << "" << -1;
        QTest::newRow("print: no argument") << "LirundaOrderDesk.print();" << printer << none << none << -1 << ""
                                            << "" << -1;
        QTest::newRow("print: file url") << "LirundaOrderDesk.print({url: 'file:///etc/passwd', pages: [1]});"
                                         << printer << none << none << -1 << "" << "" << -1;
        QTest::newRow("print: javascript url")
            << "LirundaOrderDesk.print({url: 'javascript:alert(1)', pages: [1]});" << printer << none << none << -1
            << "" << "" << -1;
        // The name is no property of the script object, so the call throws in the page. The row
        // passes all the same because scriptCalls() compares the result only where an item is
        // expected.
        QTest::newRow("print: the native slot is out of reach")
            << "LirundaOrderDesk.printPrivate(BASE + '/doc/1', [1]);" << printer << none << none << -1 << ""
            << "" << -1;

        // The title sorts the pages asked for as 2, 1 into 1-2, as it does for a print.
        QTest::newRow("copy: a document and its pages")
            << "LirundaOrderDesk.copy({url: BASE + '/doc/1', pages: [2, 1]});" << none << copyFile << copyDialog
            << int(LongTimeOperationItem::Copy) << "BASE_NO_PORT/doc/1, Pages: 1-2" << "success" << 2;
        // An empty text is the answer of a cancelled save dialog.
        QTest::newRow("copy: save dialog cancelled")
            << "LirundaOrderDesk.copy({url: BASE + '/doc/1', pages: [1]});" << none << QStringList { "" }
            << copyDialog << -1 << "" << "" << -1;
        QTest::newRow("copy: more pages than any document has")
            << tooManyPages("copy") << none << copyFile << none << int(LongTimeOperationItem::Copy)
            << "BASE_NO_PORT/doc/1" << "Too many pages requested" << -1;
        QTest::newRow("copy: NaN is page 0")
            << "LirundaOrderDesk.copy({url: BASE + '/doc/1', pages: [1, NaN]});" << none << copyFile << copyDialog
            << int(LongTimeOperationItem::Copy) << "BASE_NO_PORT/doc/1, Pages: 0-1" << "success" << 2;
        QTest::newRow("copy: as many pages as a document can have")
            << manyPages("copy", OrderDesk::maxPages) << none << QStringList { "" } << copyDialog << -1 << "" << ""
            << -1;
        QTest::newRow("copy: javascript url")
            << "LirundaOrderDesk.copy({url: 'javascript:alert(1)', pages: [1]});" << none << copyFile << none << -1
            << "" << "" << -1;

        // A download's title is the path alone, without the host that prints and copies show. The
        // served bytes are no PDF despite the file name, so they are compared byte for byte and no
        // pages are counted.
        QTest::newRow("download: a document")
            << "LirundaOrderDesk.download({url: BASE + '/doc/1'});" << none << QStringList { "DIR/download.pdf" }
            << downloadDialog << int(LongTimeOperationItem::Download) << "/doc/1" << "success" << -1;
        QTest::newRow("download: save dialog cancelled")
            << "LirundaOrderDesk.download({url: BASE + '/doc/1'});" << none << QStringList { "" } << downloadDialog
            << -1 << "" << "" << -1;
        QTest::newRow("download: no url") << "LirundaOrderDesk.download({});" << none
                                          << QStringList { "DIR/download.pdf" } << none << -1 << "" << "" << -1;
        QTest::newRow("download: file url")
            << "LirundaOrderDesk.download({url: 'file:///etc/passwd'});" << none << QStringList { "DIR/download.pdf" }
            << none << -1 << "" << "" << -1;
        QTest::newRow("download: the native slot is out of reach")
            << "LirundaOrderDesk.downloadPrivate(BASE + '/doc/1');" << none
            << QStringList { "DIR/download.pdf" } << none << -1 << "" << "" << -1;

        // The dialog in this row comes from the order's own print step, after its description has
        // been read. The number shows up in the operation column, the document column stays empty.
        QTest::newRow("order: number and address")
            << "LirundaOrderDesk.executeOrder('42', BASE + '/order/42');" << printer << none << printDialog
            << int(LongTimeOperationItem::Order) << "" << "success" << 1;
        // Unlike the other three calls, an order with an unusable address still gets its row, and
        // the failure is shown there.
        QTest::newRow("order: javascript address fails its item")
            << "LirundaOrderDesk.executeOrder('43', 'javascript:alert(1)');" << printer << none << none
            << int(LongTimeOperationItem::Order) << "" << "Network error" << -1;
    }

    // Runs one row. A call that must start nothing is followed by the sentinel, whose dialog marks
    // the point where the call has been dealt with. One that must start something is followed
    // through its row and its item to the output file.
    void scriptCalls()
    {
        QFETCH(QString, statements);
        QFETCH(QStringList, printers);
        QFETCH(QStringList, files);
        QFETCH(QStringList, asked);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, outcome);
        QFETCH(int, pages);
        m_dialogs->printerAnswers = expand(printers);
        m_dialogs->fileAnswers = expand(files);

        const QString result = m_fixture->call(statements);
        // The script call has returned before any dialog or operation.
        QCOMPARE(m_dialogs->asked, QStringList());
        QCOMPARE(m_fixture->items.size(), 0);

        // Absence cannot be waited for, so the sentinel's "print" is awaited after the row's own
        // dialogs. For a cancelled copy the log must read "save:Choose file to save", "print"; a
        // refused call leaves "print" alone.
        if (kind < 0) {
            callTheSentinel();
            QTRY_COMPARE(m_dialogs->asked, asked + QStringList { "print" });
            QCOMPARE(m_fixture->items.size(), 0);
            QCOMPARE(m_fixture->tree.topLevelItemCount(), 0);
            return;
        }

        // Only now is the result compared: some rows of the branch above throw in the page.
        QCOMPARE(result, QStringLiteral("ok"));
        QTRY_COMPARE(m_fixture->items.size(), 1);
        QPointer<LongTimeOperationItem> item = m_fixture->items.first();
        QCOMPARE(int(item->taskType()), kind);
        QCOMPARE(m_fixture->tree.topLevelItemCount(), 1);
        QCOMPARE(m_fixture->row(0)->text(LongTimeOperationManager::DocumentColumn), expand(title));
        // Section 1 between single quotes is the first quoted text: executeOrder('42', ...) gives
        // 42, and the row must read Order-42.
        if (kind == LongTimeOperationItem::Order)
            QCOMPARE(m_fixture->row(0)->text(LongTimeOperationManager::OperationColumn),
                     QStringLiteral("Order-") + statements.section(QLatin1Char('\''), 1, 1));

        QTRY_VERIFY_WITH_TIMEOUT(item->isStopped(), 60000);
        // Compared once the item has stopped, so that a dialog asked halfway through an order is
        // in the log too.
        QCOMPARE(m_dialogs->asked, asked);
        if (outcome == QLatin1String("success")) {
            QVERIFY2(!item->isFailed(), qPrintable(item->taskStatus() + QLatin1Char(' ') + item->taskInfo()));
        } else {
            // A failure must also be marked critical, with the outcome as its last status.
            QVERIFY(item->isFailed());
            QVERIFY(item->isCriticalTaskStatus());
            QCOMPARE(item->taskStatus(), outcome);
        }
        // Orders are judged by their item's status alone. For the rest, an outcome of -1 pages
        // means there is no PDF to read.
        if (pages >= 0 && kind != LongTimeOperationItem::Order) {
            // "file:PATH" for a print.
            const QString output = kind == LongTimeOperationItem::Print ? expand(printers.first()).mid(5)
                                                                        : expand(files.first());
            // The file is read again until the count fits, so output completed a little after the
            // item stops is still accepted.
            QTRY_COMPARE(operationstest::pdfPageSizes(readFile(output)).size(), pages);
        }
        if (kind == LongTimeOperationItem::Download)
            QCOMPARE(readFile(expand(files.first())), documentBytes());
        // A print over the page bound has to fail before the service is asked for anything; init()
        // left the count at zero.
        if (kind == LongTimeOperationItem::Print && outcome != QLatin1String("success"))
            QCOMPARE(m_service.requestCount(), 0);
    }

    // Two prints: two dialogs and two rows at once, but the second job asks
    // the service only once the first one is gone. A copy does not wait.
    void printsRunOneAtATimeCopiesAtOnce()
    {
        // The late second page holds the first print for 1.5 seconds. Within that time the copy
        // has to finish and the second print has to stay quiet.
        m_service.route(QStringLiteral("/doc/2/page/2/print"),
                        FakeResponse::ok(operationstest::bandedPagePdf(2), "application/pdf").delayed(1500));
        m_dialogs->printerAnswers = expand(QStringList { "file:DIR/first.pdf", "file:DIR/second.pdf" });
        m_dialogs->fileAnswers = expand(QStringList { "DIR/beside.pdf" });
        // Both prints are made in one script run, so both requests are waiting before the first
        // dialog opens.
        QCOMPARE(m_fixture->call(QStringLiteral("LirundaOrderDesk.print({url: BASE + '/doc/2', pages: [1, 2]});"
                                                "LirundaOrderDesk.print({url: BASE + '/doc/1', pages: [3]});")),
                 QStringLiteral("ok"));
        QTRY_COMPARE(m_fixture->tree.topLevelItemCount(), 2);
        QCOMPARE(m_dialogs->asked, (QStringList { "print", "print" }));
        // Once this request is in, the first print is known to be running and held by the late
        // reply; the copy starts only then.
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.requestsTo(QStringLiteral("/doc/2/page/2/print")).isEmpty(), 30000);

        QCOMPARE(m_fixture->call(QStringLiteral("LirundaOrderDesk.copy({url: BASE + '/doc/1', pages: [1]});")),
                 QStringLiteral("ok"));
        QTRY_COMPARE(m_fixture->items.size(), 3);
        // Items are listed in the order they were announced: the two prints, then the copy.
        QPointer<LongTimeOperationItem> first = m_fixture->items.at(0);
        QPointer<LongTimeOperationItem> second = m_fixture->items.at(1);
        QPointer<LongTimeOperationItem> copy = m_fixture->items.at(2);
        QTRY_VERIFY_WITH_TIMEOUT(copy->isStopped(), 30000);
        QVERIFY(!copy->isFailed());
        // The first print still running shows that the copy did not wait for it. If this fails on
        // a slow machine, the delay above was too short for the copy.
        QVERIFY(!first->isStopped());
        // The copy reads /doc/1 as well, so the check is for the print access of that document,
        // which belongs to the second print.
        QVERIFY(m_service.requestsTo(QStringLiteral("/doc/1/access/print")).isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(first->isStopped() && second->isStopped(), 60000);
        QVERIFY(!first->isFailed() && !second->isFailed());
        // -1 means not found. The requests are walked in order of arrival for the last one of the
        // first print and the first one of the second.
        int lastOfFirst = -1;
        int firstOfSecond = -1;
        const QList<FakeRequest> requests = m_service.requests();
        for (int i = 0; i < requests.size(); ++i) {
            if (requests.at(i).path.startsWith(QLatin1String("/doc/2/")))
                lastOfFirst = i;
            // The path must also contain "print": the copy's requests for the same document came
            // earlier and would spoil the comparison.
            if (requests.at(i).path.contains(QLatin1String("/doc/1/")) && requests.at(i).path.contains("print")
                && firstOfSecond < 0)
                firstOfSecond = i;
        }
        // Both must have been found: without a request of the first job the first half fails, and
        // without one of the second, -1 is not above lastOfFirst.
        QVERIFY(lastOfFirst >= 0 && firstOfSecond > lastOfFirst);
    }

    // The page's script object keeps working whatever the web engine's
    // collector frees meanwhile (the engine compiles a function called often
    // and collects what nothing reaches): every call reaches the desk.
    void scriptObjectOutlivesTheCollector()
    {
        const int calls = 400;
        for (int i = 0; i < calls; ++i) {
            // Clearing the caches also runs the script engine's collector. With 400 calls that is
            // at call 0, 40 and so on up to 360, ten times between ordinary calls.
            if (i % 40 == 0)
                QWebSettings::clearMemoryCaches();
            const QString result = m_fixture->call(QStringLiteral("LirundaOrderDesk.copy({url: BASE + '/doc/1', pages: [1]});"));
            QVERIFY2(result == QLatin1String("ok"), qPrintable(QStringLiteral("call %1: %2").arg(i).arg(result)));
            // Waiting for this call's dialog keeps the queue empty, so the bound on waiting
            // requests never drops a call. No file answers are set, so each dialog is cancelled
            // and no copy starts.
            QTRY_COMPARE(m_dialogs->asked.size(), i + 1);
        }
    }

    // The web tab hands over the reply its page cannot show.
    void handedOverDownload_data()
    {
        // An empty answer cancels the save dialog; finishFirst decides whether the reply is
        // already complete when the desk gets it.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("finishFirst");
        QTest::newRow("file chosen: the same reply is saved") << "DIR/handed.pdf" << false;
        QTest::newRow("file chosen after the reply finished") << "DIR/handed.pdf" << true;
        QTest::newRow("cancelled while running: aborted and released") << "" << false;
        QTest::newRow("cancelled after it finished: released") << "" << true;
    }

    void handedOverDownload()
    {
        QFETCH(QString, answer);
        QFETCH(bool, finishFirst);
        // The 800 ms keep the reply running while it is handed over and the dialog is answered.
        m_service.route(QStringLiteral("/doc/2/file"), FakeResponse::ok(documentBytes()).delayed(finishFirst ? 0 : 800));
        m_dialogs->fileAnswers = QStringList { expand(answer) };
        QNetworkAccessManager* manager = LirundaApplication::networkAccessManager();
        // The pointer turns null when the reply is deleted, which is how the test sees that it was
        // released.
        QPointer<QNetworkReply> reply = manager->get(QNetworkRequest(m_service.url(QStringLiteral("/doc/2/file"))));
        // The reply's finished signal is then already past, so the desk cannot wait for it and has
        // to look at the state of the reply.
        if (finishFirst)
            QTRY_VERIFY(reply->isFinished());

        // From here the reply is the desk's to release: the test does not delete it, and both ways
        // out wait for it to be gone.
        m_fixture->desk->downloadPrivate(m_service.url(QStringLiteral("/doc/2")), reply);
        QTRY_COMPARE(m_dialogs->asked.size(), 1);
        // A cancel makes no item, yet the reply must still be released.
        if (answer.isEmpty()) {
            QCOMPARE(m_fixture->items.size(), 0);
            QTRY_VERIFY(!reply);
            return;
        }
        QTRY_COMPARE(m_fixture->items.size(), 1);
        QPointer<LongTimeOperationItem> item = m_fixture->items.first();
        QTRY_VERIFY_WITH_TIMEOUT(item->isStopped(), 30000);
        QVERIFY2(!item->isFailed(), qPrintable(item->taskStatus() + QLatin1Char(' ') + item->taskInfo()));
        QCOMPARE(readFile(expand(answer)), documentBytes());
        // One request only: the saved bytes come from the reply handed over, not from a second
        // fetch.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/doc/2/file")).size(), 1);
        QTRY_VERIFY(!reply);
    }

    // Scripts get the four calls and nothing else: not the desk, whose signal
    // handed every operation's item to any script that connected to it
    // (which could then delete the item under the panel, or end or relabel
    // anybody's operation), not its native slots, not QObject's members.
    void pageScriptsReachOnlyTheFourCalls()
    {
        const QPointer<ScriptBridge> bridge = m_fixture->desk->scriptBridge();
        // getOwnPropertyNames also lists properties that a for-in loop would pass over, so a
        // hidden fifth member would show here.
        QCOMPARE(m_fixture->evaluate(QStringLiteral("Object.getOwnPropertyNames(LirundaOrderDesk).sort().join()")),
                 QStringLiteral("copy,download,executeOrder,print"));
        QCOMPARE(m_fixture->evaluate(QStringLiteral("Object.keys(window).filter(function (k) {"
                                                    " return /bridge|desk/i.test(k); }).join()")),
                 QStringLiteral("LirundaOrderDesk"));

        // A script that tries to connect to the desk, to whatever signal it
        // finds, or to delete or rename what it holds, gets nothing.
        m_dialogs->printerAnswers = expand(QStringList { "file:DIR/watched.pdf" });
        // Most attempts are wrapped so that a refusal does not end the script. The missing signal
        // is undefined, so connecting to it throws, and the error is kept in window.refused. The
        // print at the end must still work after all of this.
        QCOMPARE(m_fixture->call(QStringLiteral(
                     "window.signalled = 0;"
                     "var connectAll = function (object) {"
                     "  for (var name in object) {"
                     "    var member = object[name];"
                     "    try {"
                     "      member.connect(function (item) { ++window.signalled; if (item) item.deleteLater(); });"
                     "    } catch (e) {}"
                     "  }"
                     "};"
                     "connectAll(LirundaOrderDesk);"
                     "try { LirundaOrderDesk.operationItemReady.connect(function (item) { item.deleteLater(); }); }"
                     "catch (e) { window.refused = String(e); }"
                     "try { LirundaOrderDesk.deleteLater(); } catch (e) {}"
                     "try { LirundaOrderDesk.objectName = 'renamed'; } catch (e) {}"
                     "LirundaOrderDesk.print({url: BASE + '/doc/1', pages: [1]});")),
                 QStringLiteral("ok"));
        QVERIFY(m_fixture->evaluate(QStringLiteral("window.refused")).startsWith(QLatin1String("TypeError")));

        QTRY_COMPARE(m_fixture->items.size(), 1);
        const QPointer<LongTimeOperationItem> item = m_fixture->items.first();
        QTRY_VERIFY_WITH_TIMEOUT(item && item->isStopped(), 60000);
        // Deferred deletions wait for the event loop. Delivering them now means that a deletion
        // the script had managed to ask for would have happened before the checks below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(item);
        QVERIFY(bridge);
        QCOMPARE(m_fixture->evaluate(QStringLiteral("String(window.signalled)")), QStringLiteral("0"));
        // The user clears the finished row: the panel deletes its item.
        m_fixture->panel->clearFinishedOperations();
        // The row goes at once, the item possibly a little later, hence the waiting check on the
        // next line.
        QCOMPARE(m_fixture->tree.topLevelItemCount(), 0);
        QTRY_VERIFY(!item);

        // Not even while the desk and its bridge go does a script run.
        delete m_fixture->desk;
        m_fixture->desk = nullptr;
        QVERIFY(!bridge);
        QCOMPARE(m_fixture->evaluate(QStringLiteral("String(window.signalled)")), QStringLiteral("0"));
        // The page still holds its LirundaOrderDesk. A call through it must now come back as a
        // script error.
        QVERIFY(m_fixture->call(QStringLiteral("LirundaOrderDesk.print({url: BASE + '/doc/1', pages: [1]});"))
                    .startsWith(QLatin1String("error:")));
    }

    // Whoever reaches the bridge still cannot have it deleted later: only
    // its owner, the desk, ends it.
    void bridgeRefusesDeferredDeletion()
    {
        const QPointer<ScriptBridge> bridge = m_fixture->desk->scriptBridge();
        // Called by name through the meta-object, the way a script binding would reach the slot.
        // The call itself succeeds; it is the deletion that must not follow.
        QVERIFY(QMetaObject::invokeMethod(bridge, "deleteLater"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(bridge);
        // The bridge must not merely exist but still carry a call: the copy gets a file name and
        // its item appears.
        m_dialogs->fileAnswers << m_dir.filePath(QStringLiteral("after.pdf"));
        QCOMPARE(m_fixture->call(QStringLiteral("LirundaOrderDesk.copy({url: BASE + '/doc/1', pages: [1]});")),
                 QStringLiteral("ok"));
        QTRY_COMPARE(m_fixture->items.size(), 1);
    }

    // Requests made together get their dialogs one after another, each in
    // the order asked, never one inside the event loop of another.
    void dialogsOpenOneAtATime()
    {
        // The scripted dialogs now turn the event loop while open, as a modal dialog does. A desk
        // that took up its next request in that loop would open a second dialog inside the first,
        // and mostOpen would read 2.
        m_dialogs->runsEventLoop = true;
        QCOMPARE(m_fixture->call(QStringLiteral("LirundaOrderDesk.print({url: BASE + '/doc/1', pages: [1]});"
                                                "LirundaOrderDesk.copy({url: BASE + '/doc/1', pages: [1]});"
                                                "LirundaOrderDesk.download({url: BASE + '/doc/1'});"
                                                "LirundaOrderDesk.print({url: BASE + '/doc/2', pages: [1]});")),
                 QStringLiteral("ok"));
        // The order follows the script, whatever kind of dialog each call needs. No answers are
        // set, so all four are cancelled and no item appears.
        const QStringList all { "print", "save:Choose file to save", "save:Enter filename to save", "print" };
        QTRY_COMPARE(m_dialogs->asked, all);
        QCOMPARE(m_dialogs->mostOpen, 1);
        QCOMPARE(m_fixture->items.size(), 0);
    }

    // The bound counts the request whose dialog is open: a flood while a
    // dialog is up adds no more than the bound allows, and none inside it.
    void boundCountsTheOpenDialog()
    {
        m_dialogs->runsEventLoop = true;
        // The 1000 calls are made from inside the first dialog, whose request still holds its
        // place. With a bound of N, N - 1 of them fit.
        m_dialogs->whileOpen = [this] {
            m_fixture->call(QStringLiteral("for (var i = 0; i < 1000; ++i) "
                                           "LirundaOrderDesk.print({url: BASE + '/doc/1', pages: [1]});"));
        };
        QCOMPARE(m_fixture->call(QStringLiteral("LirundaOrderDesk.print({url: BASE + '/doc/1', pages: [1]});")),
                 QStringLiteral("ok"));
        QTRY_COMPARE(m_dialogs->asked.size(), OrderDesk::maxWaitingRequests);
        // A call beyond the bound also returns "ok", so only the sentinel's dialog shows that
        // places are free again.
        callTheSentinel();
        QTRY_COMPARE(m_dialogs->asked.size(), OrderDesk::maxWaitingRequests + 1);
        QCOMPARE(m_dialogs->mostOpen, 1);
    }

    // An order's step that needs a dialog waits for the desk's dialog on
    // screen, and a desk request waits for the order's dialog.
    void orderDialogsWaitTheirTurn()
    {
        routeOrder(QStringLiteral("44"), QStringLiteral("copy"), QStringLiteral("/doc/1"));
        // Needed so that the order's task can run at all while the print dialog is up.
        m_dialogs->runsEventLoop = true;
        bool orderReadItsDescription = false;
        QStringList askedWhilePrintDialogOpen;
        QStringList askedWhileSaveDialogOpen;
        // Runs inside the open dialog, where a failed check would leave only this function. What
        // is seen is therefore kept in the locals above and compared after all three dialogs.
        m_dialogs->whileOpen = [&] {
            // The desk's print dialog is up: an order reads its description
            // and comes to its copy step meanwhile.
            auto* order = new OrderTask(QStringLiteral("44"), m_service.url(QStringLiteral("/order/44")),
                                        m_fixture->desk);
            LongTimeOperationItem* item = OrderDesk::newOperationItem(LongTimeOperationItem::Order, order->number(), 1);
            // Everything is connected and the row is in the panel before start(), so no signal of
            // the task is missed. The task deletes itself once finished, as it outlives this
            // function.
            OrderDesk::wire(order, item);
            connect(order, &CommonTask::finished, order, &QObject::deleteLater);
            connect(order, &OrderTask::addSubItems, m_fixture->panel,
                    &LongTimeOperationManager::addLongTimeOperationSubTree);
            order->setRootLongTimeItem(item);
            m_fixture->panel->addLongTimeOperation(item);
            TaskLog log(order);
            order->start();
            // This status tells that the order has read its description. Before that it could not
            // need a dialog, and the check below would pass without proving anything.
            orderReadItsDescription = QTest::qWaitFor(
                [&] { return log.events.contains(QStringLiteral("status:Initializing...")); }, 30000);
            // Its next step is queued: let it come.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            askedWhilePrintDialogOpen = m_dialogs->asked;
            // Set for the dialog that comes next, which is the order's save dialog once the print
            // dialog has closed.
            m_dialogs->whileOpen = [&] {
                // The order's save dialog is up: a page asks to copy.
                m_fixture->call(QStringLiteral("LirundaOrderDesk.copy({url: BASE + '/doc/2', pages: [1]});"));
                QCoreApplication::processEvents();
                askedWhileSaveDialogOpen = m_dialogs->asked;
            };
        };
        QCOMPARE(m_fixture->call(QStringLiteral("LirundaOrderDesk.print({url: BASE + '/doc/1', pages: [1]});")),
                 QStringLiteral("ok"));
        // The print, the order's copy step and the page's copy. With no answers set, each is
        // cancelled.
        QTRY_COMPARE(m_dialogs->asked.size(), 3);
        QVERIFY(orderReadItsDescription);
        QCOMPARE(askedWhilePrintDialogOpen, QStringList { "print" });
        // The page's copy was already asked for here, but only two dialogs are in the log: it
        // waits for the order's dialog as the order waited for the desk's.
        QCOMPARE(askedWhileSaveDialogOpen, (QStringList { "print", "save:Choose file to save" }));
        QCOMPARE(m_dialogs->asked.last(), QStringLiteral("save:Choose file to save"));
        QCOMPARE(m_dialogs->mostOpen, 1);
    }

    // A request that comes while another operation's dialog is open sleeps
    // until that dialog closes: it is not taken up again in every turn of
    // the dialog's event loop, only to find the dialog still open. Then it
    // gets its own dialog.
    void requestWaitsForTheOpenDialogWithoutSpinning()
    {
        OrderDesk* desk = m_fixture->desk;
        // Stays -1 if the dialog never opened, which the comparison with 0 then catches.
        int callsWhileOpen = -1;
        m_dialogs->whileOpen = [&] {
            desk->copyPrivate(m_service.url(QStringLiteral("/doc/1")), { 1 });
            QueuedCallCounter counter(desk);
            // A desk that queued itself again in each turn would be counted some twenty times
            // here.
            for (int turn = 0; turn < 20; ++turn)
                QCoreApplication::processEvents();
            callsWhileOpen = counter.calls;
        };
        // A dialog that does not come from the desk, logged under its own caption.
        QVERIFY(OperationDialogChooser::askSaveFileName(nullptr, QStringLiteral("Another operation's"),
                                                        QStringLiteral("./"), QString())
                    .isEmpty());
        QCOMPARE(callsWhileOpen, 0);
        // The event loop has not run since that dialog closed, so the desk's request must still be
        // waiting; the next line lets it run.
        QCOMPARE(m_dialogs->asked, QStringList { "save:Another operation's" });
        QTRY_COMPARE(m_dialogs->asked, (QStringList { "save:Another operation's", "save:Choose file to save" }));
        QCOMPARE(m_dialogs->mostOpen, 1);
    }

    // The save dialogs of the desk and of an order's copy steps are the
    // window's, so that the window manager keeps them over it.
    void saveDialogsBelongToTheWindow()
    {
        routeOrder(QStringLiteral("45"), QStringLiteral("copy"), QStringLiteral("/doc/1"));
        QWidget window;
        auto* desk = new OrderDesk(m_fixture->panel, &window);
        // This desk is not the fixture's, so its items have to be connected to the panel here.
        connect(desk, &OrderDesk::operationItemReady, m_fixture->panel, &LongTimeOperationManager::addLongTimeOperation);
        // One save dialog is asked by the desk itself, the other by the copy step of order 45.
        // They share a caption, so it is the list of parents that tells whether both belong to the
        // window.
        desk->copyPrivate(m_service.url(QStringLiteral("/doc/1")), { 1 });
        desk->executeOrder(QStringLiteral("45"), m_service.url(QStringLiteral("/order/45")).toEncoded());
        QTRY_COMPARE(m_dialogs->asked, (QStringList { "save:Choose file to save", "save:Choose file to save" }));
        QCOMPARE(m_dialogs->parents, (QList<QPointer<QWidget>> { &window, &window }));
    }

    // A flood of script calls does not queue dialogs without end.
    void waitingRequestsAreBounded()
    {
        // The calls over the bound are dropped without an error: the script still ends with "ok".
        QCOMPARE(m_fixture->call(QStringLiteral("for (var i = 0; i < 1000; ++i) "
                                                "LirundaOrderDesk.print({url: BASE + '/doc/1', pages: [1]});")),
                 QStringLiteral("ok"));
        QTRY_COMPARE(m_dialogs->asked.size(), OrderDesk::maxWaitingRequests);
        // The sentinel gets its dialog only if the handled requests have given their places back.
        callTheSentinel();
        QTRY_COMPARE(m_dialogs->asked.size(), OrderDesk::maxWaitingRequests + 1);
        QCOMPARE(m_fixture->items.size(), 0);
    }

    // The standard dialogs, answered by a timer as a user would.
    void standardDialogs_data()
    {
        QTest::addColumn<bool>("print");
        QTest::addColumn<bool>("accept");
        QTest::newRow("print dialog accepted") << true << true;
        QTest::newRow("print dialog cancelled") << true << false;
        QTest::newRow("save dialog cancelled") << false << false;
    }

    void standardDialogs()
    {
        QFETCH(bool, print);
        QFETCH(bool, accept);
        // Without the scripted dialogs, instance() is the chooser that shows the real ones.
        m_dialogs.reset();
        QTimer answer;
        QString caption;
        int printRange = -1;
        // The dialog blocks the test in an event loop of its own, so the answer has to come from a
        // timer that fires there. It looks every 50 ms until a modal dialog is up and reads what
        // is to be checked before closing it.
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            caption = dialog->windowTitle();
            if (auto* printDialog = qobject_cast<QAbstractPrintDialog*>(dialog))
                printRange = int(printDialog->printRange());
            accept ? dialog->accept() : dialog->reject();
        });
        answer.start(50);
        if (print) {
            // An output file name makes the printer write to a file, so the dialog does not depend
            // on a real printer being chosen.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFileName(m_dir.filePath(QStringLiteral("dialog.pdf")));
            QCOMPARE(OperationDialogChooser::instance()->choosePrinter(&printer), accept);
            // The pages come from the call, so the dialog must open on the selection. If it never
            // opened, printRange would still be -1.
            QCOMPARE(printRange, int(QAbstractPrintDialog::Selection));
        } else {
            QCOMPARE(OperationDialogChooser::instance()->chooseSaveFileName(nullptr, QStringLiteral("Choose file to save"),
                                                                            QStringLiteral("./"),
                                                                            QStringLiteral("All Files (*.*)")),
                     QString());
            QCOMPARE(caption, QStringLiteral("Choose file to save"));
        }
    }

    // The window may go while the save dialog is up (a page closes it): the
    // dialog goes with it, once, and the answer is a cancel.
    void standardSaveDialogGoesWithItsParent()
    {
        m_dialogs.reset();
        // On the heap, as it is deleted while the save dialog is still running.
        auto* parent = new QWidget;
        QTimer closing;
        connect(&closing, &QTimer::timeout, this, [&] {
            // The timer goes on firing every 20 ms. Setting parent to null after the deletion
            // keeps a later turn from deleting it twice.
            if (parent && qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                delete parent;
                parent = nullptr;
            }
        });
        closing.start(20);
        // The call has to return an empty name although the dialog it was running has been
        // destroyed under it.
        QCOMPARE(OperationDialogChooser::askSaveFileName(parent, QStringLiteral("Choose file to save"),
                                                         QStringLiteral("./"), QStringLiteral("All Files (*.*)")),
                 QString());
        // Proves that the dialog was up: the window is deleted only while a modal dialog is
        // active.
        QVERIFY(!parent);
        // The mark of an open dialog must be taken back on this way out too, or later requests
        // would wait for a dialog that no longer exists.
        QVERIFY(!OperationDialogChooser::isAsking());
    }
};

// The moc output is included after this because a class with Q_OBJECT is declared in a source
// file, not in a header.
LIRUNDA_TEST_MAIN(TestOrderDesk)
#include "tst_orderdesk.moc"
