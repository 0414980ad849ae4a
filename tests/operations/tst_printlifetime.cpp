// Print jobs on their printer threads that end, are aborted and are let go,
// one after another in one process, while a page calls the order desk: no
// back end goes while its printer thread still runs a call on it, no printer
// thread is left behind, no document stays on disk, and the page's script
// object keeps working through the web engine's collections. Also: a page drawn in bands stops within the page
// when it is interrupted, and shows no seam when it is not.
#include "FakeService.h"
#include "TestMain.h"
#include "operations_support.h"

#include "operations/LongTimeOperationItem.h"
#include "operations/OrderDesk.h"
#include "operations/PrintTask.h"
#include "operations/StandardPrintPerformer.h"

#include <QDir>
#include <QEventLoop>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSettings>

#include <algorithm>
#include <functional>

using operationstest::DeskFixture;
using operationstest::ScriptedDialogs;
using operationstest::TaskLog;

namespace {

// The standard back end, watched: it notes the threads its calls ran on,
// and whether it was deleted while a call on it was still running on
// another thread. A call that leaves it in another thread than the one it
// runs on hands it to whoever lives there, who may delete it at once: the
// thread lingers in that call a moment, as a busy machine may make it, so
// that such a deletion shows.
class WatchedPerformer : public StandardPrintPerformer
{
public:
    explicit WatchedPerformer(const QSharedPointer<QPrinter>& printer)
        : StandardPrintPerformer(printer)
    {
    }
    ~WatchedPerformer() override
    {
        if (m_inCall.loadAcquire() > 0)
            deletedInUse.ref();
        gone().release();
    }

    // Back ends deleted while a call on them still ran.
    static QAtomicInt deletedInUse;

    // The printer threads calls ran on, so far.
    static QList<QPointer<QThread>> threads()
    {
        QMutexLocker lock(&mutex());
        return workThreads();
    }

protected:
    bool event(QEvent* event) override
    {
        QThread* running = QThread::currentThread();
        if (running == QCoreApplication::instance()->thread() || event->type() == QEvent::DeferredDelete)
            return StandardPrintPerformer::event(event);
        {
            QMutexLocker lock(&mutex());
            if (!workThreads().contains(running))
                workThreads() << running;
        }
        m_inCall.ref();
        const bool done = StandardPrintPerformer::event(event);
        if (thread() != running) {
            while (gone().tryAcquire()) {
            }
            gone().tryAcquire(1, 2000);
        }
        m_inCall.deref();
        return done;
    }

private:
    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }
    static QList<QPointer<QThread>>& workThreads()
    {
        static QList<QPointer<QThread>> list;
        return list;
    }
    static QSemaphore& gone()
    {
        static QSemaphore* semaphore = new QSemaphore;
        return *semaphore;
    }

    QAtomicInt m_inCall;
};

QAtomicInt WatchedPerformer::deletedInUse;

// Its end() (on the printer thread) waits for the test before sending.
class HeldEndPerformer : public WatchedPerformer
{
public:
    using WatchedPerformer::WatchedPerformer;

    void end() override
    {
        entered = 1;
        go.tryAcquire(1, 30000);
        WatchedPerformer::end();
    }

    QAtomicInt entered;
    QSemaphore go;
};

QSharedPointer<QPrinter> filePrinter(const QString& file)
{
    QSharedPointer<QPrinter> printer(new QPrinter(QPrinter::HighResolution));
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    printer->setResolution(300);
    return printer;
}

// Its first page is drawn only once the test lets it (on the printer
// thread).
class HeldPagePerformer : public WatchedPerformer
{
public:
    using WatchedPerformer::WatchedPerformer;

    void printImage(const QByteArray& page, const QImage& image) override
    {
        entered = 1;
        go.tryAcquire(1, 30000);
        WatchedPerformer::printImage(page, image);
    }

    QAtomicInt entered;
    QSemaphore go;
};

// A job on a watched back end, wired to its item as the order desk wires it;
// the back end goes after the job, as the desk lets it go.
struct Job
{
    Job(const QUrl& document, const QList<int>& pages, const QString& file, WatchedPerformer* backEnd = nullptr)
        : performer(backEnd ? backEnd : new WatchedPerformer(filePrinter(file)))
        , task(new PrintTask(document, pages, performer, QString(), nullptr))
        , item(LongTimeOperationItem::Print, QStringLiteral("job"))
        , log(task)
    {
        item.setProgressMaximumValue(quint32(pages.size()));
        OrderDesk::wire(task, &item);
        QObject::connect(task.data(), &CommonTask::finished, performer.data(), &QObject::deleteLater);
        performer->deleteWhenGone(task);
        task->start();
    }
    bool gone() const { return !task && !performer; }

    QPointer<WatchedPerformer> performer;
    QPointer<PrintTask> task;
    LongTimeOperationItem item;
    TaskLog log;
};

// Waits as the program's own event loop runs, at most ms. (QTRY also
// deletes what waits for deletion in any loop, which the program's loop
// does not.)
bool waitInEventLoop(const std::function<bool()>& done, int ms)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

// A paint device that records the rows of each image drawn on it.
class RowRecorder : public QImage
{
public:
    RowRecorder()
        : QImage(200, 700, QImage::Format_RGB32)
    {
        fill(Qt::white);
    }
    // Rows that are not black in the middle column.
    int unpaintedRows() const
    {
        int rows = 0;
        for (int y = 0; y < height(); ++y)
            rows += qGray(pixel(width() / 2, y)) > 128 ? 1 : 0;
        return rows;
    }
};

} // namespace

class TestPrintLifetime : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    QTemporaryDir m_dir;

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_service.port()); }
    QStringList leftovers() const
    {
        return QDir::temp().entryList(QDir::Files | QDir::Hidden | QDir::System)
            + QDir(m_dir.path()).entryList({ QStringLiteral("*.pdf.*") }, QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(testsupport::startAsTheService(m_service));
        for (const QString& document : { QStringLiteral("/doc/1"), QStringLiteral("/doc/2") })
            operationstest::serveAllowedDocument(m_service, document);
        // Document 2: its second page never comes.
        m_service.route(QStringLiteral("/doc/2/page/2/print"),
                        FakeResponse::ok(operationstest::bandedPagePdf(2), "application/pdf").delayed(600000));
    }

    // Ended, aborted and let-go jobs in turn, three rounds, while the page
    // calls the desk all along (copies into files and prints of its own).
    void jobsEndAbortAndGoWhileThePageCallsTheDesk()
    {
        DeskFixture fixture;
        ScriptedDialogs dialogs;
        QVERIFY(fixture.loadPage(m_service));
        fixture.call(QStringLiteral("window.BASE = '%1';").arg(base()));
        int calls = 0;
        QStringList failedCalls;
        QTimer caller;
        connect(&caller, &QTimer::timeout, this, [&] {
            ++calls;
            // The web engine's collector runs now and then, as the page's
            // and the jobs' allocations make it run.
            if (calls % 25 == 0)
                QWebSettings::clearMemoryCaches();
            const bool print = calls % 20 == 0;
            if (print)
                dialogs.printerAnswers << QStringLiteral("file:") + m_dir.filePath(QStringLiteral("desk-%1.pdf").arg(calls));
            else
                dialogs.fileAnswers << (calls % 5 == 0 ? m_dir.filePath(QStringLiteral("copy-%1.pdf").arg(calls)) : QString());
            const QString result = fixture.call(
                QStringLiteral("LirundaOrderDesk.%1({url: BASE + '/doc/1', pages: [1, 2]});").arg(print ? "print" : "copy"));
            if (result != QLatin1String("ok"))
                failedCalls << result;
        });
        caller.start(40);

        for (int round = 0; round < 3; ++round) {
            const QString file = m_dir.filePath(QStringLiteral("job-%1.pdf").arg(round));
            Job ended(m_service.url(QStringLiteral("/doc/1")), { 1, 2, 3 }, file);
            QVERIFY(waitInEventLoop([&] { return ended.gone(); }, 30000));
            QVERIFY2(ended.log.hasSucceeded(), qPrintable(ended.log.events.join(QLatin1Char('\n'))));
            QCOMPARE(operationstest::pdfPageSizes(operationstest::readFile(file)).size(), 3);

            Job aborted(m_service.url(QStringLiteral("/doc/2")), { 1, 2 }, file + QStringLiteral(".aborted"));
            QTRY_COMPARE_WITH_TIMEOUT(aborted.item.taskProgress(), 1u, 30000);
            aborted.item.abortOperation();
            QVERIFY(waitInEventLoop([&] { return aborted.gone(); }, 30000));

            Job letGo(m_service.url(QStringLiteral("/doc/2")), { 1, 2 }, file + QStringLiteral(".dropped"));
            QTRY_COMPARE_WITH_TIMEOUT(letGo.item.taskProgress(), 1u, 30000);
            delete letGo.task.data();
            QVERIFY(waitInEventLoop([&] { return letGo.gone(); }, 30000));

            QVERIFY(!aborted.log.hasSucceeded() && !letGo.log.hasSucceeded());
            QVERIFY(!QFile::exists(file + QStringLiteral(".aborted")) && !QFile::exists(file + QStringLiteral(".dropped")));
        }
        caller.stop();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.desk->findChildren<CommonTask*>().size(), 0, 60000);

        QCOMPARE(WatchedPerformer::deletedInUse.loadAcquire(), 0);
        QCOMPARE(failedCalls, QStringList());
        QVERIFY(calls > 0);
        // Every printer thread has gone, also those of jobs that ended well.
        QVERIFY(!WatchedPerformer::threads().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(WatchedPerformer::threads().cbegin(), WatchedPerformer::threads().cend(),
                                             [](const QPointer<QThread>& thread) { return thread.isNull(); }),
                                 30000);
        QTRY_COMPARE(leftovers(), QStringList());
        // The page's script object is still the desk's.
        QCOMPARE(fixture.evaluate(QStringLiteral("Object.getOwnPropertyNames(LirundaOrderDesk).sort().join()")),
                 QStringLiteral("copy,download,executeOrder,print"));
    }

    // The job goes (its window closes) after its printer thread has ended
    // and before it has heard so: the thread goes too.
    void jobGoingAfterItsThreadEndedTakesTheThreadAlong()
    {
        const QString file = m_dir.filePath(QStringLiteral("held.pdf"));
        auto* held = new HeldEndPerformer(filePrinter(file));
        Job job(m_service.url(QStringLiteral("/doc/1")), { 1 }, file, held);
        QTRY_VERIFY_WITH_TIMEOUT(held->entered.loadAcquire() == 1, 30000);
        QPointer<QThread> thread;
        for (const QPointer<QThread>& worker : WatchedPerformer::threads()) {
            if (worker && !worker->isFinished())
                thread = worker;
        }
        QVERIFY(thread);
        // No event is taken in from here until the job has gone.
        held->go.release();
        while (!thread->isFinished())
            QThread::yieldCurrentThread();
        delete job.task.data();
        QTRY_VERIFY_WITH_TIMEOUT(job.gone(), 30000);
        QTRY_VERIFY(!thread);
    }

    // The job goes (its window closes) while its printer thread is in a call
    // on the back end: what was asked meanwhile is taken up when the thread
    // ends, and the back end is deleted as the program's loop runs.
    void backEndLetGoDuringACallIsDeleted()
    {
        const QString file = m_dir.filePath(QStringLiteral("held-page.pdf"));
        auto* held = new HeldPagePerformer(filePrinter(file));
        Job job(m_service.url(QStringLiteral("/doc/1")), { 1, 2 }, file, held);
        QTRY_VERIFY_WITH_TIMEOUT(held->entered.loadAcquire() == 1, 30000);
        delete job.task.data();
        held->go.release();
        QVERIFY(waitInEventLoop([&] { return job.gone(); }, 10000));
        QVERIFY(!QFile::exists(file));
    }

    void pageDrawnInBands_data()
    {
        QTest::addColumn<int>("bandsBeforeTheStop");
        QTest::addColumn<bool>("grayscale");
        QTest::newRow("not interrupted: every row drawn, no seam") << -1 << false;
        QTest::newRow("not interrupted, turned grey: every row drawn") << -1 << true;
        QTest::newRow("interrupted after the first band: the rest stays undrawn") << 1 << false;
        QTest::newRow("interrupted before the first band: nothing drawn") << 0 << false;
    }

    // An image drawn larger than it is (as on a printer's page): bands meet
    // without a gap, and an interruption stops the drawing between two bands.
    void pageDrawnInBands()
    {
        QFETCH(int, bandsBeforeTheStop);
        QFETCH(bool, grayscale);
        QImage image(97, StandardPrintPerformer::bandRows * 3 + 17, QImage::Format_RGB32);
        image.fill(Qt::black);
        RowRecorder page;
        QPainter painter(&page);
        painter.setWindow(0, 0, image.width(), image.height());
        int asked = 0;
        const bool complete = StandardPrintPerformer::drawInBands(&painter, image, grayscale, [&] {
            return bandsBeforeTheStop >= 0 && asked++ >= bandsBeforeTheStop;
        });
        painter.end();
        QCOMPARE(complete, bandsBeforeTheStop < 0);
        if (bandsBeforeTheStop < 0) {
            QCOMPARE(page.unpaintedRows(), 0);
        } else {
            // Rows of the page that one band of the image covers.
            const double bandOnPage = double(page.height()) * StandardPrintPerformer::bandRows / image.height();
            QVERIFY2(qAbs(page.unpaintedRows() - (page.height() - bandOnPage * bandsBeforeTheStop)) < 3,
                     qPrintable(QString::number(page.unpaintedRows())));
        }
    }
};

LIRUNDA_TEST_MAIN(TestPrintLifetime)
#include "tst_printlifetime.moc"
