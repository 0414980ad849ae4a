// The print job against the fake service, on a back end that records what it
// is asked: permission, pages fetched and printed in order, repeats, failures
// and aborts at each step, and the queue that runs jobs one at a time.
#include "FakeService.h"
#include "TestMain.h"
#include "operations_support.h"

#include "operations/LongTimeOperationItem.h"
#include "operations/OrderDesk.h"
#include "operations/PrintLiteManager.h"
#include "operations/PrintTask.h"
#include "operations/PrintTaskPrivate.h"

#include <QPointer>
#include <QStateMachine>
#include <QThreadPool>

using operationstest::RecordingPerformer;
using operationstest::TaskLog;

// Lets a FakeResponse be a column of a test data table: addColumn() and QFETCH carry values as
// QVariant, which needs the type known to the metatype system before its first use below.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// The answer that lets a job go past its permission step; init() serves it, and tests of refusals
// or delays put another answer on the same path.
const QByteArray allowed = R"({"Allowed": true})";

// A job whose page images come back as bytes that do not decode.
class UndecodablePagesTask : public PrintTask
{
public:
    using PrintTask::PrintTask;

protected:
    // Runs the real method first, so the reply is consumed as in a normal job, then throws its
    // result away: the caller gets bytes and a null image, as after a failed decode.
    QImage takePageImage(WebApiProtocolReply* from, QByteArray* encoded) override
    {
        PrintTask::takePageImage(from, encoded);
        *encoded = "BM not really";
        return QImage();
    }
};

// A back end that takes its time to throw a document away (on its printer
// thread): longer than a repeat of a request waits.
class SlowAbortPerformer : public RecordingPerformer
{
public:
    // The sleep blocks whichever thread makes the call, and "abort" is recorded only after it.
    // With followThread set that is the printer thread, so the test's own event loop keeps running
    // meanwhile.
    void abort() override
    {
        QThread::msleep(CommonTask::retryDelayMs * 2);
        RecordingPerformer::abort();
    }
};

// A job with its item and log, the way the order desk sets one up.
struct Job
{
    // Does not take ownership of the task: destroying a Job leaves the task alone, so a test
    // either waits for the task to go or deletes it itself.
    Job(PrintTask* created)
        : task(created)
        , item(LongTimeOperationItem::Print, QStringLiteral("job"))
        , log(created)
    {
        // Progress is counted in pages, so the maximum is the length of the page list: { 3, 1, 2 }
        // gives 3, whatever the page numbers are.
        item.setProgressMaximumValue(quint32(created->pages().size()));
        item.setProgressCurrentValue(0);
        OrderDesk::wire(created, &item);
    }

    // Turns null when the task is destroyed, which is how ended() and the abort tests see that a
    // job has gone.
    QPointer<PrintTask> task;
    LongTimeOperationItem item;
    TaskLog log;
};

} // namespace

// One fake service runs for the whole class, while routes, recorded requests and the back end are
// renewed by init() before each data row. Tests build a Job with newJob(), drive it, then compare
// three records: what the service was asked, what the back end was asked, and what the job
// reported.
class TestPrintTask : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    // Owned by the test and not by the job, so it can still be inspected after the task is gone;
    // cleanup() deletes it.
    QPointer<RecordingPerformer> m_performer;

    QUrl document() const { return m_service.url(QStringLiteral("/doc/5")); }
    // Every page request in the order the service lists them, repeats included. The permission
    // request is left out because its path has no "/page/" in it.
    QList<FakeRequest> pageRequests() const
    {
        QList<FakeRequest> pages;
        for (const FakeRequest& request : m_service.requests()) {
            if (request.path.contains(QLatin1String("/page/")))
                pages << request;
        }
        return pages;
    }
    QStringList pagePaths() const
    {
        QStringList paths;
        for (const FakeRequest& request : pageRequests())
            paths << request.path;
        return paths;
    }

    // The caller owns the returned Job. All jobs made here print through the same m_performer, so
    // init() must have run first.
    Job* newJob(QList<int> pages, bool undecodable = false)
    {
        PrintTask* task = undecodable ? new UndecodablePagesTask(document(), pages, m_performer, QString(), nullptr)
                                      : new PrintTask(document(), pages, m_performer, QString(), nullptr);
        return new Job(task);
    }

    // Until the task object is gone and the item has stopped.
    bool ended(Job* job) { return QTest::qWaitFor([job] { return !job->task && job->item.isStopped(); }, 30000); }

    // A handler that fails the first `failures` requests of each path.
    static FakeHandler failingFirst(int failures, FakeHandler then)
    {
        // Shared through a pointer because the handler captures by value and may be copied: all
        // copies then count together, and the const lambda can still change the counts. A path not
        // seen before starts at 0.
        auto counts = std::make_shared<QHash<QString, int>>();
        return [=](const FakeRequest& request) {
            // The count is compared before it is raised: with failures = 2 a path sees 0 and 1
            // fail, and its third request, at 2, goes on to `then`.
            if ((*counts)[request.path]++ < failures)
                return FakeResponse::withStatus(503, "Busy");
            return then(request);
        };
    }

private slots:
    void initTestCase()
    {
        // Raises the pool to four threads on machines with fewer cores, so that tasks needing the
        // pool at the same time do not have to wait for each other there.
        QThreadPool::globalInstance()->setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
        // A failure here makes Qt Test skip the test functions, which could do nothing without the
        // service.
        QVERIFY(testsupport::startAsTheService(m_service));
    }

    // Runs before every data row. The clearing matters for the tests that compare exact request
    // counts, as those must start from zero.
    void init()
    {
        m_service.clearRoutes();
        m_service.clearRequests();
        m_service.route(QStringLiteral("/doc/5/access/print"), FakeResponse::json(allowed));
        // Each page's image carries a band that tells its number, so a test can read from a
        // printed image which page it was.
        operationstest::serveBandedPages(m_service, QStringLiteral("/doc/5"), QStringLiteral("print"));
        m_performer = new RecordingPerformer;
    }

    // Runs even when a check has made the test function return early. Deleting a null pointer does
    // nothing, so a back end already gone is no problem here.
    void cleanup() { delete m_performer.data(); }

    // The same job must give the same calls, images and reports whether or not the back end moves
    // to the thread it is given.
    void pagesArePrintedInTheGivenOrder_data()
    {
        QTest::addColumn<bool>("onPrinterThread");
        QTest::newRow("back end working on the printer thread") << true;
        QTest::newRow("back end staying where it is") << false;
    }

    void pagesArePrintedInTheGivenOrder()
    {
        QFETCH(bool, onPrinterThread);
        m_performer->followThread = onPrinterThread;
        m_performer->mono = true;
        // Out of order on purpose: sorted pages could not show whether the job keeps the caller's
        // order.
        std::unique_ptr<Job> job(newJob({ 3, 1, 2 }));
        job->task->start();
        QVERIFY(ended(job.get()));

        QCOMPARE(pagePaths(), (QStringList { "/doc/5/page/3/print", "/doc/5/page/1/print", "/doc/5/page/2/print" }));
        // value(0) gives an empty request if none was made, so the next comparison fails instead
        // of reading past the end of the list.
        const FakeRequest permission = m_service.requestsTo(QStringLiteral("/doc/5/access/print")).value(0);
        // Permission is asked once for the whole set, sorted and joined into ranges: 3, 1, 2
        // becomes "1-3", although the pages are then fetched as 3, 1, 2.
        QCOMPARE(permission.queryValue(QStringLiteral("pageNumbers")), QStringLiteral("1-3"));

        // One document holds all three pages: a single begin and a single end enclose the prints,
        // and "return" comes last, after the document is closed.
        QCOMPARE(m_performer->calls, (QStringList { "begin 5 /doc/5", "print", "print", "print", "end", "return" }));
        // Holds for both rows: the back end is given a thread even when it chooses not to follow.
        QVERIFY(m_performer->movedTo);
        QCOMPARE(m_performer->images.size(), 3);
        QList<int> bands;
        for (const QImage& image : qAsConst(m_performer->images)) {
            // Fitted into the back end's size, in black and white as it asked.
            QVERIFY(image.width() <= 240 && image.height() <= 340);
            // The image must also fill the size it was fitted to: at least one side reaches its
            // limit of 240 or 340, less one pixel for rounding. The other side may be shorter,
            // since the page keeps its shape.
            QVERIFY(image.width() >= 239 || image.height() >= 339);
            QCOMPARE(image.depth(), 1);
            bands << operationstest::darkestBand(image);
        }
        QCOMPARE(bands, (QList<int> { 3, 1, 2 }));

        // Progress is the number of pages done so far, not the page number: page 3 is printed
        // first and reports 1.
        QCOMPARE(job->log.of(QStringLiteral("progress")), (QStringList { "1", "2", "3" }));
        QCOMPARE(job->log.of(QStringLiteral("status")),
                 (QStringList { "Checking permissions...", "Preparing printer...", "Printing page: 3",
                                "Printing page: 1", "Printing page: 2", "All pages were processed" }));
        // Success has to come before "finished", as the item must know the outcome by the time it
        // is stopped.
        QCOMPARE(job->log.events.mid(job->log.events.size() - 2), (QStringList { "success", "finished" }));
        QVERIFY(!job->item.isFailed());
        QCOMPARE(job->item.taskProgress(), 3u);
        // The back end is back with its owner and no longer a child of anything.
        QCOMPARE(m_performer->thread(), QThread::currentThread());
        // Each recorded call ran on the expected thread. The pointers are only compared, never
        // followed, so it does not matter whether the printer thread still exists.
        for (QThread* worker : qAsConst(m_performer->workThreads))
            QCOMPARE(worker, onPrinterThread ? m_performer->movedTo : QThread::currentThread());
    }

    // `reports` holds the log entries, as "kind:text", expected between the last permission status
    // and "finished"; `requests` is how often permission is asked in all.
    void permissionAnswers_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<int>("requests");

        QTest::newRow("refused, pages listed")
            << FakeResponse::json(R"({"Allowed": false, "PageStatus": [{"Page": 2, "Access": false},)"
                                  R"( {"Page": 7, "Access": false}]})")
            << QStringList { "critical:You have no permissions for print", "info:Restricted pages: 2,7" } << 1;
        QTest::newRow("refused, nothing listed")
            << FakeResponse::json(R"({"Allowed": false})")
            << QStringList { "critical:You have no permissions for print" } << 1;
        QTest::newRow("unreadable answer, not repeated")
            << FakeResponse::json("<html>busy</html>") << QStringList { "critical:Checking print permissions failed" }
            << 1;
        QTest::newRow("access denied, not repeated")
            << FakeResponse::withStatus(403, "Forbidden") << QStringList { "critical:Access denied" } << 1;
        // One first try and three repeats make 4 requests. The failure is reported once, after the
        // last of them, and not for each try.
        QTest::newRow("server error, three repeats")
            << FakeResponse::withStatus(500, "Oops")
            << QStringList { "critical:Network error", "info:Status code: 500, server replied: Oops" } << 4;
    }

    void permissionAnswers()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QStringList, reports);
        QFETCH(int, requests);
        m_service.route(QStringLiteral("/doc/5/access/print"), answer);

        std::unique_ptr<Job> job(newJob({ 2, 3, 7 }));
        job->task->start();
        QVERIFY(ended(job.get()));

        QCOMPARE(m_service.requestsTo(QStringLiteral("/doc/5/access/print")).size(), requests);
        // The status is reported again with every repeat, so 4 requests put four equal entries
        // before the reports. The whole log is compared, which also proves that nothing else was
        // reported.
        QStringList expected;
        for (int i = 0; i < requests; ++i)
            expected << QStringLiteral("status:Checking permissions...");
        QCOMPARE(job->log.events, expected + reports + QStringList { "finished" });
        QVERIFY(pageRequests().isEmpty());
        // Not even "begin": the printer is left alone until permission has been given.
        QVERIFY(m_performer->calls.isEmpty());
        QVERIFY(job->item.isFailed());
        // section() from field 1 on drops only the kind before the first colon, so
        // "critical:Access denied" leaves "Access denied". An "info" entry that follows must not
        // replace this text in the item.
        QCOMPARE(job->item.taskStatus(), reports.first().section(QLatin1Char(':'), 1));
    }

    // A failure twice, then the answer; page 1 twice, then its
    // image; page 2 then fails: the page requests share what is left.
    void repeatsShareTheBudgetAfterPermission()
    {
        // Uses up two repeats on permission. Page 1 below needs two more, so the job could not get
        // past it if these counted against the same three.
        m_service.route(QStringLiteral("/doc/5/access/print"),
                        failingFirst(2, [](const FakeRequest&) { return FakeResponse::json(allowed); }));
        auto pageCounts = std::make_shared<QHash<QString, int>>();
        const QByteArray pdf = operationstest::bandedPagePdf(1);
        m_service.route(QStringLiteral("/doc/5/page/*/print"), [=](const FakeRequest& request) {
            // Counts each path from 0: page 1 fails at 0 and 1 and gets its image at 2, while page
            // 2 fails every time. The slashes around the 1 keep it from matching other page
            // numbers.
            const int n = (*pageCounts)[request.path]++;
            if (request.path.contains(QLatin1String("/page/1/")) && n >= 2)
                return FakeResponse::ok(pdf, "application/pdf");
            return FakeResponse::withStatus(503, "Busy");
        });

        std::unique_ptr<Job> job(newJob({ 1, 2 }));
        job->task->start();
        QVERIFY(ended(job.get()));

        QCOMPARE(m_service.requestsTo(QStringLiteral("/doc/5/access/print")).size(), 3);
        // Three repeats serve all pages together: page 1 takes two, which leaves one for page 2,
        // hence 3 + 2 requests. With three repeats for each page, page 2 would have been asked for
        // 4 times.
        QCOMPARE(pagePaths(), (QStringList { "/doc/5/page/1/print", "/doc/5/page/1/print", "/doc/5/page/1/print",
                                             "/doc/5/page/2/print", "/doc/5/page/2/print" }));
        QCOMPARE(m_performer->images.size(), 1);
        QCOMPARE(job->log.lastStatus(), QStringLiteral("critical:Network error"));
        QVERIFY(!job->log.hasSucceeded());
        QVERIFY(job->item.isFailed());
    }

    // `tail` is compared with the end of the log only, so earlier reports need not be listed.
    // failOnImage counts images from 1, with 0 for none, and `printed` is how many images the back
    // end accepted.
    void printerFailures_data()
    {
        QTest::addColumn<bool>("failBegin");
        QTest::addColumn<int>("failOnImage");
        QTest::addColumn<bool>("failEnd");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<int>("printed");

        // The failed start does not end the job by itself: page 1 is still fetched and offered,
        // and its refusal does. Its status and progress follow the error, so progress here means a
        // page dealt with, not one on paper.
        QTest::newRow("printer cannot start: the first page meets an inactive printer")
            << true << 0 << false
            << QStringList { "critical:Printer error", "info:Error description: Cannot start printing.",
                             "critical:Printer error", "info:Error description: Printer is not active.",
                             "status:Printing page: 1", "progress:1", "finished" }
            << 0;
        QTest::newRow("second page refused")
            << false << 2 << false
            << QStringList { "status:Printing page: 1", "progress:1", "critical:Printer error",
                             "info:Error description: Printer is not active.", "status:Printing page: 2",
                             "progress:2", "finished" }
            << 1;
        // Both pages were taken and "All pages were processed" is already reported when the end
        // fails, so that status alone does not mean success.
        QTest::newRow("document not sent: no success")
            << false << 0 << true
            << QStringList { "status:All pages were processed", "critical:Printer error",
                             "info:Error description: Cannot send document to the printer.", "finished" }
            << 2;
    }

    void printerFailures()
    {
        QFETCH(bool, failBegin);
        QFETCH(int, failOnImage);
        QFETCH(bool, failEnd);
        QFETCH(QStringList, tail);
        QFETCH(int, printed);
        m_performer->failBegin = failBegin;
        m_performer->failOnImage = failOnImage;
        m_performer->failEnd = failEnd;

        std::unique_ptr<Job> job(newJob({ 1, 2 }));
        job->task->start();
        QVERIFY(ended(job.get()));
        QCOMPARE(job->log.events.mid(job->log.events.size() - tail.size()), tail);
        QCOMPARE(m_performer->images.size(), printed);
        QVERIFY(!job->log.hasSucceeded());
        // A job that finishes without reporting success leaves its item failed.
        QVERIFY(job->item.isFailed());
    }

    // Never a blank sheet: the job stops at the page and says which.
    void undecodablePageEndsTheJobNamingIt()
    {
        // Pages 4 and 6, so that the message can be seen to name the page number and not its
        // position in the list.
        std::unique_ptr<Job> job(newJob({ 4, 6 }, true));
        job->task->start();
        QVERIFY(ended(job.get()));
        QVERIFY(m_performer->images.isEmpty());
        QVERIFY(!m_performer->calls.contains(QStringLiteral("print")));
        // Ending the document would send it to the printer without the unreadable page.
        QVERIFY(!m_performer->calls.contains(QStringLiteral("end")));
        QCOMPARE(job->log.lastStatus(), QStringLiteral("critical:Page 4 could not be printed: its image is unreadable"));
        QVERIFY(job->log.of(QStringLiteral("progress")).isEmpty());
        // Page 6 was not asked for: a page whose image cannot be read stops the job before it
        // fetches the next one.
        QCOMPARE(pagePaths(), QStringList { "/doc/5/page/4/print" });
        QVERIFY(job->item.isFailed());
    }

    // The back end hears of an abort only if a document was begun on it, which is the case in the
    // last row alone.
    void abortAtEachStep_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("performerAborted");
        QTest::newRow("before the job starts") << "queued" << false;
        QTest::newRow("while permission is asked") << "permission" << false;
        QTest::newRow("while a page is fetched") << "page" << true;
    }

    void abortAtEachStep()
    {
        QFETCH(QString, when);
        QFETCH(bool, performerAborted);
        // The delay of 60 seconds outlasts the 20 seconds allowed below for the task to go, so
        // only the abort can end the job in time.
        if (when == QLatin1String("permission"))
            m_service.route(QStringLiteral("/doc/5/access/print"), FakeResponse::json(allowed).delayed(60000));
        if (when == QLatin1String("page"))
            m_service.route(QStringLiteral("/doc/5/page/*/print"),
                            FakeResponse::ok(operationstest::bandedPagePdf(0), "application/pdf").delayed(60000));

        std::unique_ptr<Job> job(newJob({ 1, 2 }));
        QSignalSpy taskFinished(job->task.data(), &CommonTask::finished);
        if (when != QLatin1String("queued")) {
            job->task->start();
            const QString path = when == QLatin1String("page") ? QStringLiteral("/doc/5/page/1/print")
                                                                : QStringLiteral("/doc/5/access/print");
            // Once the service has the request, the job is known to be waiting for the answer,
            // which is the step to be aborted.
            QTRY_VERIFY(!m_service.requestsTo(path).isEmpty());
        } else {
            // A QStateMachine starts asynchronously, so the test waits until it runs. The job
            // itself is never started in this row, as if it were still in a queue.
            QTRY_VERIFY(job->task->privatePart()->machine->isRunning());
        }
        const QString statusAtAbort = job->item.taskStatus();
        job->item.abortOperation();
        // The item stops within the call, while the task may need the event loop to wind down and
        // is waited for below.
        QVERIFY(job->item.isStopped());

        QTRY_VERIFY_WITH_TIMEOUT(!job->task, 20000);
        // Exactly one "finished", also for a job that was never started: whoever waits for the job
        // must be told, and only once.
        QCOMPARE(taskFinished.count(), 1);
        QCOMPARE(m_performer->calls.contains(QStringLiteral("abort")), performerAborted);
        QVERIFY(!m_performer->calls.contains(QStringLiteral("end")));
        // The item took no report after its abort.
        QCOMPARE(job->item.taskStatus(), statusAtAbort);
        QVERIFY(job->item.isFailed());
    }

    // `failures` is how many requests for page 2 fail before one succeeds and `status` is the code
    // they fail with; with 0 failures the status is not used.
    void pageFetchedAheadTakesItsTurn_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<int>("requests");

        const QStringList printed { "status:Printing page: 2", "progress:2", "status:All pages were processed",
                                    "success", "finished" };
        QTest::newRow("its image is printed") << 0 << 200 << printed << 1;
        QTest::newRow("failed, repeated in its turn") << 1 << 503 << printed << 2;
        // A refusal ends the job when page 2's turn comes, with no repeat and no "Printing page:
        // 2".
        QTest::newRow("refused, not repeated") << 1 << 403 << QStringList { "critical:Access denied", "finished" }
                                               << 1;
    }

    // Page 2 is asked for while page 1 is still being printed, and its
    // answer is in before page 1 is done: it is taken as if it came then.
    void pageFetchedAheadTakesItsTurn()
    {
        QFETCH(int, failures);
        QFETCH(int, status);
        QFETCH(QStringList, tail);
        QFETCH(int, requests);
        const QByteArray page2 = operationstest::bandedPagePdf(2);
        auto served = std::make_shared<int>(0);
        m_service.route(QStringLiteral("/doc/5/page/2/print"), [=](const FakeRequest&) {
            if ((*served)++ < failures)
                return FakeResponse::withStatus(status, "No");
            return FakeResponse::ok(page2, "application/pdf");
        });
        // Keeps page 1 from counting as printed until releasePrinted(), which leaves time for the
        // answer about page 2 to arrive first.
        m_performer->holdPrinted = true;

        std::unique_ptr<Job> job(newJob({ 1, 2 }));
        job->task->start();
        // The task is tested before it is used because the condition is tried repeatedly, and a
        // job that ended early would leave a null pointer.
        QTRY_VERIFY(job->task && job->task->privatePart()->ahead.arrived);
        // Page 2 is in, yet only page 1 has reached the back end: an early answer must wait for
        // its turn.
        QCOMPARE(m_performer->images.size(), 1);
        m_performer->releasePrinted();
        QVERIFY(ended(job.get()));

        QCOMPARE(job->log.events.mid(job->log.events.size() - tail.size()), tail);
        // With one 503 there are 2 requests, the one made ahead and one repeat; an image that
        // arrived ahead is used and not fetched again.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/doc/5/page/2/print")).size(), requests);
        QList<int> bands;
        for (const QImage& image : qAsConst(m_performer->images))
            bands << operationstest::darkestBand(image);
        QCOMPARE(bands, tail.contains(QStringLiteral("success")) ? (QList<int> { 1, 2 }) : (QList<int> { 1 }));
    }

    // Page 2, asked for ahead, failed: its repeat falls due while the
    // aborted job waits for its printer thread to end. It is not made.
    void repeatDueAfterAnAbortIsNotMade()
    {
        m_service.route(QStringLiteral("/doc/5/page/2/print"), FakeResponse::withStatus(503, "Busy"));
        // A back end of its own in place of m_performer, so cleanup() does not cover it and the
        // test deletes it once the task is gone.
        QPointer<SlowAbortPerformer> slow = new SlowAbortPerformer;
        // The slow abort must sleep on the printer thread. On this thread it would block the event
        // loop, and the repeat could not fall due during the wait.
        slow->followThread = true;
        slow->holdPrinted = true;
        std::unique_ptr<Job> job(new Job(new PrintTask(document(), { 1, 2 }, slow, QString(), nullptr)));
        job->task->start();
        QTRY_VERIFY(job->task && job->task->privatePart()->ahead.arrived);
        // The failure is taken in its turn, and its repeat scheduled.
        slow->releasePrinted();
        job->item.abortOperation();
        QTRY_VERIFY_WITH_TIMEOUT(!job->task, 30000);
        // The abort takes twice the repeat delay, so the repeat's time passes while the task still
        // exists. A single request, the one made ahead, shows that it was dropped.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/doc/5/page/2/print")).size(), 1);
        delete slow.data();
    }

    void deletedJobThrowsItsDocumentAway_data()
    {
        QTest::addColumn<bool>("onPrinterThread");
        QTest::newRow("back end working on the printer thread") << true;
        QTest::newRow("back end staying where it is") << false;
    }

    // The window closes while page 2 is fetched: the document is abandoned,
    // never ended, and the back end comes back here for its owner to delete.
    void deletedJobThrowsItsDocumentAway()
    {
        QFETCH(bool, onPrinterThread);
        m_performer->followThread = onPrinterThread;
        // Ten minutes, far beyond any wait here, so page 2 is certainly still being fetched when
        // the task is deleted.
        m_service.route(QStringLiteral("/doc/5/page/2/print"),
                        FakeResponse::ok(operationstest::bandedPagePdf(2), "application/pdf").delayed(600000));
        std::unique_ptr<Job> job(newJob({ 1, 2 }));
        job->task->start();
        QTRY_VERIFY(!m_service.requestsTo(QStringLiteral("/doc/5/page/2/print")).isEmpty());
        // With page 1 done, the document is open and has a page in it, so there is something to
        // throw away.
        QTRY_COMPARE(job->item.taskProgress(), 1u);

        delete job->task.data();
        // Its calls are read once it is here.
        QTRY_VERIFY(m_performer->thread() == QThread::currentThread()
                    && m_performer->calls.contains(QStringLiteral("abort")));
        QVERIFY(!m_performer->calls.contains(QStringLiteral("end")));
        QVERIFY(!job->log.hasSucceeded());
    }

    void queueRunsOneJobAtATime()
    {
        // The 300 ms hold the first job at its permission step while the others are queued and the
        // second is aborted.
        m_service.route(QStringLiteral("/doc/5/access/print"), FakeResponse::json(allowed).delayed(300));
        PrintLiteManager queue;
        QList<QPointer<PrintTask>> tasks;
        QStringList order;
        for (int i = 0; i < 3; ++i) {
            auto* task = new PrintTask(document(), { i + 1 }, m_performer, QString(), nullptr);
            tasks << task;
            // This status is a job's first report, so it marks the moment the queue starts it.
            connect(task, &CommonTask::statusChanged, this, [&order, i](const QString& status) {
                if (status == QLatin1String("Checking permissions..."))
                    order << QStringLiteral("start %1").arg(i);
            });
            connect(task, &QObject::destroyed, this, [&order, i] { order << QStringLiteral("gone %1").arg(i); });
        }
        // The second job is aborted while it waits: it ends at once and the
        // third one follows the first.
        for (PrintTask* task : qAsConst(tasks))
            queue.enqueue(task);
        // Its turn has not come yet, so it must go without ever asking for permission and without
        // holding up the queue.
        tasks.at(1)->abort();
        QTRY_VERIFY_WITH_TIMEOUT(!tasks.at(0) && !tasks.at(1) && !tasks.at(2), 30000);
        QCOMPARE(order.indexOf(QStringLiteral("start 0")), 0);
        QVERIFY(!order.contains(QStringLiteral("start 1")));
        // The third job may start only after the first is destroyed, as both use the same back
        // end. If it had never started, indexOf() would give -1 and the check would fail.
        QVERIFY(order.indexOf(QStringLiteral("gone 0")) < order.indexOf(QStringLiteral("start 2")));
        // Three jobs of one page each, less the aborted one.
        QCOMPARE(m_performer->images.size(), 2);
    }
};

LIRUNDA_TEST_MAIN(TestPrintTask)
#include "tst_printtask.moc"
