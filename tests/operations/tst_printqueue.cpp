// Printing for real: print jobs through the standard back end on a queue of
// a scheduler of the test's own, whose output PDF is read back: the pages
// drawn and sent off the GUI thread, nothing at all sent for a job that was
// aborted or dropped half-way (also while its document was on its way), a
// job the scheduler refuses is an error, and a scheduler that hangs holds
// neither the window nor the end of the program.
#include "FakeService.h"
#include "PdfFixtures.h"
#include "PrintScheduler.h"
#include "SchedulerGate.h"
#include "TestMain.h"
#include "operations_support.h"

#include "operations/LongTimeOperationItem.h"
#include "operations/OrderDesk.h"
#include "operations/PrintTask.h"
#include "operations/PrinterThread.h"
#include "operations/StandardPrintPerformer.h"

#include <QDir>
#include <QMutex>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// The standard back end, noting the threads its work ran on.
class ThreadNotingPerformer : public StandardPrintPerformer
{
public:
    using StandardPrintPerformer::StandardPrintPerformer;

    void begin(const QString& documentFileName, const QString& documentTitle) override
    {
        note();
        StandardPrintPerformer::begin(documentFileName, documentTitle);
    }
    void printImage(const QByteArray& page, const QImage& image) override
    {
        note();
        StandardPrintPerformer::printImage(page, image);
    }
    void end() override
    {
        note();
        StandardPrintPerformer::end();
    }

    QSet<QThread*> threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }

private:
    void note()
    {
        QMutexLocker lock(&m_mutex);
        m_threads.insert(QThread::currentThread());
    }

    mutable QMutex m_mutex;
    QSet<QThread*> m_threads;
};

QSharedPointer<QPrinter> queuePrinter(const QString& queue, bool mono = false)
{
    QSharedPointer<QPrinter> printer(new QPrinter(QPrinter::HighResolution));
    printer->setPrinterName(queue);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setColorMode(mono ? QPrinter::GrayScale : QPrinter::Color);
    return printer;
}

// What a job left in the temporary folder: its own documents, if any.
QStringList spoolLeftovers()
{
    return QDir::temp().entryList({ QStringLiteral("lirunda-print-*") }, QDir::Files | QDir::Hidden);
}

// The standard back end, whose end() (on the printer thread) says when it
// began and when the document was sent or given up, and waits for the test
// (at most 30 s) before or after sending it.
class HeldEndPerformer : public StandardPrintPerformer
{
public:
    enum Hold { BeforeSending, AfterSending };

    HeldEndPerformer(const QSharedPointer<QPrinter>& printer, Hold hold)
        : StandardPrintPerformer(printer)
        , m_hold(hold)
    {
    }

    void end() override
    {
        entered = 1;
        if (m_hold == BeforeSending)
            m_go.tryAcquire(1, 30000);
        StandardPrintPerformer::end();
        sent = 1;
        if (m_hold == AfterSending)
            m_go.tryAcquire(1, 30000);
        left = 1;
    }
    void letGo() { m_go.release(); }

    QAtomicInt entered;
    QAtomicInt sent;
    QAtomicInt left;

private:
    Hold m_hold;
    QSemaphore m_go;
};

// The threads that print from now on reach the scheduler through the path
// (libcups reads it once in each thread); this thread stays where it is.
class PrintingThrough
{
public:
    explicit PrintingThrough(const QString& path)
        : m_saved(qgetenv("CUPS_SERVER"))
    {
        qputenv("CUPS_SERVER", QFile::encodeName(path));
    }
    ~PrintingThrough() { qputenv("CUPS_SERVER", m_saved); }

private:
    QByteArray m_saved;
};

// A job on the back end given, wired to its item as the order desk wires
// it; the back end goes after the job, as the desk lets it go.
struct QueueJob
{
    QueueJob(const QUrl& document, const QList<int>& pages, StandardPrintPerformer* backEnd)
        : performer(backEnd)
        , task(new PrintTask(document, pages, backEnd, QString(), nullptr))
        , item(LongTimeOperationItem::Print, QStringLiteral("job"))
        , log(task)
    {
        item.setProgressMaximumValue(quint32(pages.size()));
        OrderDesk::wire(task, &item);
        backEnd->deleteWhenGone(task);
    }
    // Both the job and its back end have gone.
    bool gone() const { return !task && !performer; }

    QPointer<StandardPrintPerformer> performer;
    QPointer<PrintTask> task;
    LongTimeOperationItem item;
    operationstest::TaskLog log;
};

// Pages of photograph-like noise: a document of some MiB, long enough on
// its way to the scheduler to be caught there.
void serveNoisePages(FakeService& service, const QString& document)
{
    testsupport::PdfPageDescription noise;
    noise.content = testsupport::PdfContent::Image;
    const QByteArray page = testsupport::onePagePdf(noise);
    service.route(document + QStringLiteral("/access/print"), FakeResponse::json(R"({"Allowed": true})"));
    service.route(document + QStringLiteral("/page/*/print"), FakeResponse::ok(page, "application/pdf"));
}

// Holds the printer thread inside its first page (a page whose drawing
// takes as long as the program lives), and says when it is there.
class EndlessPagePerformer : public StandardPrintPerformer
{
public:
    using StandardPrintPerformer::StandardPrintPerformer;

    void printImage(const QByteArray& page, const QImage& image) override
    {
        drawing = 1;
        StandardPrintPerformer::printImage(page, image);
        static QSemaphore never;
        never.acquire();
    }

    QAtomicInt drawing;
};

// The user quits while a print job is under way ("<mode> <gate socket>
// <scheduler socket> <queue>"): "stuck", its document stuck on its way to a
// scheduler that hangs; "taking back", after the job was aborted there and
// its taking back waits on that scheduler; "drawing", while a page is drawn
// at 450 dpi, forever. The window goes with its job; the program must then
// end by itself. Prints what the job was doing at the quit, and whether the
// printer threads the window let go had ended when the program was gone.
int quitWhilePrinting(int argc, char* argv[])
{
    if (argc < 6)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[2]);
    // Made first, gone last: it hangs until the program has ended.
    SchedulerGate gate(QString::fromLocal8Bit(argv[4]), SchedulerGate::Mode::StopDocument,
                       QString::fromLocal8Bit(argv[3]));
    QString reached;
    {
        LirundaApplication application(argc, argv);
        FakeService service;
        QString error;
        if (!testsupport::startAsTheService(service) || !gate.start(&error))
            return 3;
        serveNoisePages(service, QStringLiteral("/doc/11"));
        const QSharedPointer<QPrinter> printer = queuePrinter(QString::fromLocal8Bit(argv[5]));
        qputenv("CUPS_SERVER", QFile::encodeName(gate.path()));

        // The window and what it owns.
        auto* window = new QObject;
        StandardPrintPerformer* performer = nullptr;
        EndlessPagePerformer* endless = nullptr;
        if (mode == QLatin1String("drawing")) {
            printer->setResolution(450);
            performer = endless = new EndlessPagePerformer(printer);
        } else {
            performer = new StandardPrintPerformer(printer);
        }
        auto* task = new PrintTask(service.url(QStringLiteral("/doc/11")), { 1, 2, 3 }, performer, QString(), window);
        performer->deleteWhenGone(task);
        task->start();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &application, [&] {
            if (endless) {
                if (endless->drawing.loadAcquire()) {
                    reached = QStringLiteral("a page was being drawn");
                    application.quit();
                }
                return;
            }
            if (mode == QLatin1String("taking back") && gate.isHolding() && reached.isEmpty()) {
                reached = QStringLiteral("the job was being taken back");
                task->abort();
            }
            // The stalled connection that takes the job back.
            if (gate.isHolding() && (mode != QLatin1String("taking back") || gate.connectionsMade() > 1)) {
                if (reached.isEmpty())
                    reached = QStringLiteral("the document was stuck");
                application.quit();
            }
        });
        watch.start(5);
        QTimer::singleShot(120000, &application, &QCoreApplication::quit);
        application.exec();
        delete window;
        // The program's end waits for what its window left behind, briefly.
    }
    const bool ended = PrinterThread::waitForAbandoned(0);
    std::printf("quit while %s; %s\n", qPrintable(reached.isEmpty() ? QStringLiteral("nothing happened") : reached),
                ended ? "every printer thread had ended" : "a printer thread still ran");
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestPrintQueue : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    PrintScheduler m_scheduler;
    bool m_queueChanged = false;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_scheduler.start(&error), qPrintable(error));
        QVERIFY(testsupport::startAsTheService(m_service));
        for (const QString& document : { QStringLiteral("/doc/9"), QStringLiteral("/doc/10") })
            m_service.route(document + QStringLiteral("/access/print"), FakeResponse::json(R"({"Allowed": true})"));
        operationstest::serveBandedPages(m_service, QStringLiteral("/doc/9"), QStringLiteral("print"), Qt::red);
        // Document 10: its first page at once, its second never.
        operationstest::serveBandedPages(m_service, QStringLiteral("/doc/10"), QStringLiteral("print"));
        m_service.route(QStringLiteral("/doc/10/page/2/print"),
                        FakeResponse::ok(operationstest::bandedPagePdf(2), "application/pdf").delayed(600000));
        serveNoisePages(m_service, QStringLiteral("/doc/11"));
    }

    void cleanupTestCase() { m_scheduler.stop(); }

    void queueIsSeenByThePrintSupport()
    {
        QVERIFY(QPrinterInfo::availablePrinterNames().contains(m_scheduler.queueName()));
    }

    void jobPrintsOnTheQueue_data()
    {
        QTest::addColumn<bool>("mono");
        QTest::newRow("colour") << false;
        QTest::newRow("black and white") << true;
    }

    void jobPrintsOnTheQueue()
    {
        QFETCH(bool, mono);
        m_scheduler.removeOutput();
        QSharedPointer<QPrinter> printer = queuePrinter(m_scheduler.queueName(), mono);
        QCOMPARE(printer->outputFormat(), QPrinter::NativeFormat);
        const int jobsBefore = m_scheduler.jobCount();

        auto* performer = new ThreadNotingPerformer(printer);
        QPointer<PrintTask> task = new PrintTask(m_service.url(QStringLiteral("/doc/9")), { 2, 1, 3 }, performer,
                                                 QString(), nullptr);
        operationstest::TaskLog log(task);
        task->start();
        QTRY_VERIFY_WITH_TIMEOUT(!task, 60000);
        QVERIFY2(log.hasSucceeded(), qPrintable(log.events.join(QLatin1Char('\n'))));
        // Drawn and sent on the job's printer thread, and the back end back
        // here afterwards.
        const QSet<QThread*> threads = performer->threads();
        QCOMPARE(threads.size(), 1);
        QVERIFY(!threads.contains(QThread::currentThread()));
        QCOMPARE(performer->thread(), QThread::currentThread());
        delete performer;
        // Success was told once the scheduler held the job.
        QCOMPARE(m_scheduler.jobCount(), jobsBefore + 1);
        QVERIFY(spoolLeftovers().isEmpty());

        QByteArray pdf;
        QTRY_VERIFY2_WITH_TIMEOUT(!(pdf = m_scheduler.output()).isEmpty() && m_scheduler.isIdle(),
                                  qPrintable(m_scheduler.log()), 60000);
        const QList<QSizeF> sizes = operationstest::pdfPageSizes(pdf);
        QCOMPARE(sizes.size(), 3);
        for (const QSizeF& size : sizes) {
            QVERIFY2(qAbs(size.width() - 595) < 2 && qAbs(size.height() - 842) < 2,
                     qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        }
        QList<int> bands;
        bool colour = false;
        for (const QImage& page : operationstest::renderPdf(pdf, 30)) {
            bands << operationstest::darkestBand(page);
            colour = colour || operationstest::hasColour(page);
        }
        QCOMPARE(bands, (QList<int> { 2, 1, 3 }));
        QCOMPARE(colour, !mono);
    }

    void abandonedJobReachesNoQueue_data()
    {
        QTest::addColumn<bool>("fromItsRow");
        QTest::newRow("aborted from its row after a page was printed") << true;
        QTest::newRow("dropped with the window after a page was printed") << false;
    }

    // Page 1 is drawn, page 2 never comes: the job goes then, and no job at
    // all reaches the scheduler, nothing is printed, no document is left.
    void abandonedJobReachesNoQueue()
    {
        QFETCH(bool, fromItsRow);
        m_scheduler.removeOutput();
        const int jobsBefore = m_scheduler.jobCount();
        QVERIFY(jobsBefore >= 0);

        QueueJob job(m_service.url(QStringLiteral("/doc/10")), { 1, 2 },
                     new StandardPrintPerformer(queuePrinter(m_scheduler.queueName())));
        job.task->start();
        QTRY_COMPARE_WITH_TIMEOUT(job.item.taskProgress(), 1u, 30000);
        QTRY_VERIFY(!m_service.requestsTo(QStringLiteral("/doc/10/page/2/print")).isEmpty());

        if (fromItsRow) {
            job.item.abortOperation();
            QVERIFY(job.item.isFailed());
        } else {
            delete job.task.data();
        }
        QTRY_VERIFY_WITH_TIMEOUT(job.gone(), 30000);

        QCOMPARE(m_scheduler.jobCount(), jobsBefore);
        QVERIFY(m_scheduler.isIdle());
        QVERIFY(!QFile::exists(m_scheduler.outputPath()));
        QVERIFY(spoolLeftovers().isEmpty());
    }

    void refusedJobIsAnError_data()
    {
        QTest::addColumn<bool>("queueDeleted");
        QTest::addColumn<bool>("whileSending");
        QTest::newRow("the queue refuses jobs") << false << false;
        QTest::newRow("the queue was deleted after it was chosen") << true << false;
        // The scheduler took the job and refuses its document at its end.
        QTest::newRow("the queue was deleted while the document was on its way") << true << true;
    }

    void refusedJobIsAnError()
    {
        QFETCH(bool, queueDeleted);
        QFETCH(bool, whileSending);
        QSharedPointer<QPrinter> printer = queuePrinter(m_scheduler.queueName());
        QString error;
        m_queueChanged = true;
        if (!whileSending)
            QVERIFY2(queueDeleted ? m_scheduler.removeQueue(&error) : m_scheduler.setAccepting(false, &error),
                     qPrintable(error));
        const int jobsBefore = queueDeleted ? 0 : m_scheduler.jobCount();
        // The whole document is held back from the scheduler meanwhile.
        SchedulerGate gate(m_scheduler.socketPath(), SchedulerGate::Mode::HoldDocument);
        QVERIFY2(gate.start(&error), qPrintable(error));
        const PrintingThrough through(whileSending ? gate.path() : m_scheduler.socketPath());

        QueueJob job(m_service.url(QStringLiteral("/doc/9")), { 1 }, new StandardPrintPerformer(printer));
        job.task->start();
        if (whileSending) {
            QTRY_VERIFY_WITH_TIMEOUT(gate.isHolding(), 60000);
            QVERIFY2(m_scheduler.removeQueue(&error), qPrintable(error));
            gate.release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(job.gone() && job.item.isStopped(), 60000);

        QVERIFY2(!job.log.hasSucceeded(), qPrintable(job.log.events.join(QLatin1Char('\n'))));
        QCOMPARE(job.log.events.mid(job.log.events.size() - 3),
                 (QStringList { "critical:Printer error", "info:Error description: Cannot send document to the printer.",
                                "finished" }));
        QVERIFY(job.item.isStopped() && job.item.isFailed());
        QCOMPARE(job.item.taskStatus(), QStringLiteral("Printer error"));
        if (!queueDeleted)
            QCOMPARE(m_scheduler.jobCount(), jobsBefore);
        QVERIFY(spoolLeftovers().isEmpty());
    }

    void abandonedAfterTheLastPageDeliversNothing_data()
    {
        QTest::addColumn<bool>("intoAFile");
        QTest::newRow("printing into a file") << true;
        QTest::newRow("printing on the queue") << false;
    }

    // Every page is drawn and the document is about to be ended and handed
    // on when the job is aborted: nothing is handed on, no job is made.
    void abandonedAfterTheLastPageDeliversNothing()
    {
        QFETCH(bool, intoAFile);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("printed.pdf"));
        QSharedPointer<QPrinter> printer = queuePrinter(m_scheduler.queueName());
        if (intoAFile) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(file);
        }
        const int jobsBefore = m_scheduler.jobCount();
        auto* performer = new HeldEndPerformer(printer, HeldEndPerformer::BeforeSending);
        QueueJob job(m_service.url(QStringLiteral("/doc/9")), { 1, 2 }, performer);
        job.task->start();
        QTRY_VERIFY_WITH_TIMEOUT(performer->entered.loadAcquire() == 1, 30000);
        job.item.abortOperation();
        performer->letGo();
        QTRY_VERIFY_WITH_TIMEOUT(job.gone(), 30000);

        QVERIFY(!job.log.hasSucceeded());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(m_scheduler.jobCount(), jobsBefore);
        QVERIFY(spoolLeftovers().isEmpty());
    }

    // The job is aborted while its document is stuck on its way to the
    // scheduler, and the scheduler takes data again at once: the rest of
    // the document is not sent, the job is taken back, nothing prints.
    void abortWhileTheDocumentIsSentPrintsNothing()
    {
        m_scheduler.removeOutput();
        QString error;
        SchedulerGate gate(m_scheduler.socketPath(), SchedulerGate::Mode::StopDocument);
        QVERIFY2(gate.start(&error), qPrintable(error));
        QSharedPointer<QPrinter> printer = queuePrinter(m_scheduler.queueName());
        const PrintingThrough through(gate.path());

        QueueJob job(m_service.url(QStringLiteral("/doc/11")), { 1, 2, 3 }, new StandardPrintPerformer(printer));
        job.task->start();
        QTRY_VERIFY_WITH_TIMEOUT(gate.isHolding(), 60000);
        job.item.abortOperation();
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(job.gone(), 30000);

        QVERIFY(!job.log.hasSucceeded());
        QTRY_VERIFY2_WITH_TIMEOUT(m_scheduler.isIdle(), qPrintable(m_scheduler.log()), 30000);
        QVERIFY(!QFile::exists(m_scheduler.outputPath()));
        QVERIFY(spoolLeftovers().isEmpty());
    }

    // The job is aborted while its connection to the scheduler is being made
    // (the scheduler takes no connection yet): the making stops at once and
    // the job goes, although making a connection would give up by itself
    // only after 10 s; the scheduler, taking connections again, hears of no
    // job.
    void abortWhileConnectingToTheScheduler()
    {
        QString error;
        SchedulerGate gate(m_scheduler.socketPath(), SchedulerGate::Mode::HoldConnections);
        QVERIFY2(gate.start(&error), qPrintable(error));
        QSharedPointer<QPrinter> printer = queuePrinter(m_scheduler.queueName());
        const int jobsBefore = m_scheduler.jobCount();
        const PrintingThrough through(gate.path());

        QueueJob job(m_service.url(QStringLiteral("/doc/9")), { 1 }, new StandardPrintPerformer(printer));
        job.task->start();
        QTRY_VERIFY_WITH_TIMEOUT(gate.connectionsBeingMade() > 0, 60000);
        job.item.abortOperation();
        QTRY_VERIFY_WITH_TIMEOUT(job.gone(), 5000);
        QCOMPARE(gate.connectionsBeingMade(), 0);
        gate.release();

        QVERIFY(!job.log.hasSucceeded());
        QCOMPARE(gate.connectionsMade(), 0);
        QCOMPARE(m_scheduler.jobCount(), jobsBefore);
        QVERIFY(spoolLeftovers().isEmpty());
    }

    // The window closes while the job waits on a scheduler that took the
    // connection and never answers: the window goes at once, without
    // waiting for the printer thread, and the wait there ends although the
    // scheduler still hangs. Nothing reaches the scheduler.
    void closingTheWindowWhileTheSchedulerHangs()
    {
        QString error;
        SchedulerGate gate(m_scheduler.socketPath(), SchedulerGate::Mode::Stall);
        QVERIFY2(gate.start(&error), qPrintable(error));
        QSharedPointer<QPrinter> printer = queuePrinter(m_scheduler.queueName());
        const int jobsBefore = m_scheduler.jobCount();
        const PrintingThrough through(gate.path());

        QPointer<HeldEndPerformer> performer = new HeldEndPerformer(printer, HeldEndPerformer::AfterSending);
        QPointer<PrintTask> task = new PrintTask(m_service.url(QStringLiteral("/doc/9")), { 1 }, performer,
                                                 QString(), nullptr);
        performer->deleteWhenGone(task);
        operationstest::TaskLog log(task);
        task->start();
        QTRY_VERIFY_WITH_TIMEOUT(gate.connectionsMade() > 0, 60000);
        delete task.data();
        // The printer thread is still in the back end's end(): nobody waited.
        const bool waitedForThePrinterThread = performer->left.loadAcquire() == 1;
        // The job's wait on the scheduler ends, far within its limit of
        // silence, while the scheduler still hangs.
        const bool gaveUp = QTest::qWaitFor([&] { return performer->sent.loadAcquire() == 1; }, 30000);
        performer->letGo();
        QVERIFY(!waitedForThePrinterThread);
        QVERIFY(gaveUp);
        QTRY_VERIFY_WITH_TIMEOUT(!performer, 30000);

        QVERIFY(!log.hasSucceeded());
        QCOMPARE(m_scheduler.jobCount(), jobsBefore);
        QVERIFY(spoolLeftovers().isEmpty());
    }

    void quittingWhilePrintingEndsTheProgram_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("output");
        QTest::newRow("the document stuck on its way to a scheduler that hangs")
            << "stuck" << "quit while the document was stuck; every printer thread had ended";
        QTest::newRow("the aborted job being taken back from a scheduler that hangs")
            << "taking back" << "quit while the job was being taken back; every printer thread had ended";
        QTest::newRow("a page at 450 dpi being drawn, for as long as the program lives")
            << "drawing" << "quit while a page was being drawn; a printer thread still ran";
    }

    // The user quits while a job prints: the program ends by itself,
    // cleanly; what waits on the scheduler gives up within the moment the
    // program's end waits for it; nothing prints, and no document is left in
    // the temporary folder whatever the printer thread was doing.
    void quittingWhilePrintingEndsTheProgram()
    {
        QFETCH(QString, mode);
        QFETCH(QString, output);
        m_scheduler.removeOutput();
        const QString gatePath = testsupport::sandboxPath() + QStringLiteral("/quit-gate.sock");
        const QProcessEnvironment environment = testsupport::childEnvironment(QStringLiteral("quit"));
        const QString temporary = environment.value(QStringLiteral("TMPDIR"));
        const testsupport::HelperOutcome outcome = testsupport::runHelper(
            { mode, gatePath, m_scheduler.socketPath(), m_scheduler.queueName() }, environment, QByteArray(), 120000);
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.crashed);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(QString::fromLocal8Bit(outcome.output.trimmed()), output);
        QCOMPARE(QDir(temporary).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        // A job whose document never came is the scheduler's to discard;
        // it prints nothing.
        QVERIFY(!QFile::exists(m_scheduler.outputPath()));
        QString error;
        QVERIFY2(m_scheduler.cancelAllJobs(&error), qPrintable(error));
    }

    void cleanup()
    {
        // The queue as it was, for the next test (adding it again takes jobs).
        if (!m_queueChanged)
            return;
        m_queueChanged = false;
        QString error;
        QVERIFY2(m_scheduler.addQueue(&error), qPrintable(error));
    }
};

LIRUNDA_TEST_MAIN_WITH_HELPER(TestPrintQueue, quitWhilePrinting)
#include "tst_printqueue.moc"
