// The download job against the fake service: bytes saved exactly, progress,
// repeats, and what happens to an earlier file of that name when the
// download fails, cannot be written or is aborted.
#include "FakeService.h"
#include "TestMain.h"
#include "operations_support.h"

#include "operations/DownloadTask.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/OrderDesk.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

using operationstest::TaskLog;

using operationstest::readFile;

namespace {

QByteArray bytesOf(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((quint32(i) * 7919u) >> 3); // unsigned: wraps, never overflows
    return data;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

struct Job
{
    Job(const QUrl& url, const QString& file, WebApiProtocolReply* reply = nullptr)
        : task(new DownloadTask(url, file, reply, nullptr))
        , item(LongTimeOperationItem::Download, url.path())
        , log(task)
    {
        item.setProgressMaximumValue(quint32(task->maximumProgressValue()));
        OrderDesk::wire(task, &item);
        QObject::connect(task.data(), &CommonTask::finished, task.data(), &QObject::deleteLater);
    }
    ~Job() { delete task.data(); }
    QPointer<DownloadTask> task;
    LongTimeOperationItem item;
    TaskLog log;
};

} // namespace

class TestDownloadTask : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    QTemporaryDir m_dir;

    QUrl document() const { return m_service.url(QStringLiteral("/doc/8")); }
    QString target(const QString& name) const { return m_dir.filePath(name); }
    // Only the target itself: no temporary file is left beside it.
    QStringList filesInFolder() const { return QDir(m_dir.path()).entryList(QDir::Files); }

private slots:
    void initTestCase()
    {
        QVERIFY(testsupport::startAsTheService(m_service));
    }

    void init()
    {
        m_service.clearRoutes();
        m_service.clearRequests();
        for (const QString& name : filesInFolder())
            QFile::remove(m_dir.filePath(name));
    }

    void byteCountsForPeople_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 b";
        QTest::newRow("1024") << qint64(1024) << "1024 b";
        QTest::newRow("1025") << qint64(1025) << "1 Kb";
        QTest::newRow("1536") << qint64(1536) << "1.5 Kb";
        QTest::newRow("1048576") << qint64(1048576) << "1024 Kb";
        QTest::newRow("1048577") << qint64(1048577) << "1 Mb";
        QTest::newRow("1234567") << qint64(1234567) << "1.18 Mb";
        QTest::newRow("10485760") << qint64(10485760) << "10 Mb";
        QTest::newRow("3 x 2^50") << qint64(3) * (qint64(1) << 50) << "3072 Tb";
    }

    void byteCountsForPeople()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DownloadTask::smartBytes(bytes), text);
    }

    // A page script's download asks for the document's file itself; an
    // earlier file of that name is replaced only by the complete download.
    void scriptDownloadSavesTheBytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("sizeKnown");
        QTest::newRow("small, size known") << 300000 << true;
        QTest::newRow("25 MiB in chunks") << 25 * 1024 * 1024 << true;
        QTest::newRow("size not sent") << 200000 << false;
    }

    void scriptDownloadSavesTheBytes()
    {
        QFETCH(int, size);
        QFETCH(bool, sizeKnown);
        const QByteArray data = bytesOf(size);
        FakeResponse response = FakeResponse::ok(data, "application/pdf");
        response.noContentLength = !sizeKnown;
        m_service.route(QStringLiteral("/doc/8/file"), response);
        const QString file = target(QStringLiteral("document.pdf"));
        writeFile(file, "earlier");

        Job job(document(), file);
        QVERIFY(job.task->isValid());
        QTRY_VERIFY_WITH_TIMEOUT(job.item.isStopped(), 30000);
        QTRY_VERIFY(!job.task);

        QVERIFY(readFile(file) == data);
        QCOMPARE(filesInFolder(), QStringList { "document.pdf" });
        const QString total = DownloadTask::smartBytes(size);
        QCOMPARE(job.log.events.mid(job.log.events.size() - 5),
                 (QStringList { "progress:100", QStringLiteral("info:Downloaded: %1 from %1").arg(total),
                                "status:Download completed", "success", "finished" }));
        // Without a size nothing shows until the end.
        if (!sizeKnown)
            QCOMPARE(job.log.of(QStringLiteral("progress")), QStringList { "100" });
        QVERIFY(!job.item.isFailed());
    }

    // Progress comes at most every 100 ms, in which loopback brings far more
    // than a chunk: the task writes a chunk as soon as one has arrived, so
    // that no more than a chunk waits in memory between two arrivals.
    void writesEachChunkAsItArrives()
    {
        const QByteArray data = bytesOf(48 * 1024 * 1024);
        m_service.route(QStringLiteral("/doc/8/file"), FakeResponse::ok(data, "application/pdf"));
        QPointer<WebApiProtocolReply> reply = WebApiConstructor::downloadReply(document());
        QVERIFY(reply);
        const QString file = target(QStringLiteral("chunked.pdf"));
        Job job(document(), file, reply);

        qint64 mostPending = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (reply && reply->originalReply())
                mostPending = qMax(mostPending, reply->originalReply()->bytesAvailable());
        });
        sampler.start(1);
        QTRY_VERIFY_WITH_TIMEOUT(job.item.isStopped(), 60000);
        sampler.stop();

        QVERIFY(job.log.hasSucceeded());
        QVERIFY(readFile(file) == data);
        // On a machine loaded to starvation a sample once met 17 MB waiting,
        // so one chunk's margin is allowed. Written only on progress reports,
        // 22 to 56 MiB were seen waiting.
        QVERIFY2(mostPending < 2 * DownloadTask::chunkThreshold, qPrintable(QString::number(mostPending)));
    }

    void repeatsWhileNothingIsWritten()
    {
        auto calls = std::make_shared<int>(0);
        const QByteArray data = bytesOf(5000);
        m_service.route(QStringLiteral("/doc/8/file"), [=](const FakeRequest&) {
            return ++*calls <= 3 ? FakeResponse::withStatus(503, "Busy") : FakeResponse::ok(data, "application/pdf");
        });
        Job job(document(), target(QStringLiteral("repeated.pdf")));
        QTRY_VERIFY_WITH_TIMEOUT(job.item.isStopped(), 30000);
        QCOMPARE(*calls, 4);
        QVERIFY(job.log.hasSucceeded());
        QVERIFY(readFile(target(QStringLiteral("repeated.pdf"))) == data);
    }

    void failureKeepsTheEarlierFile()
    {
        m_service.route(QStringLiteral("/doc/8/file"), FakeResponse::withStatus(403, "Forbidden"));
        const QString file = target(QStringLiteral("kept.pdf"));
        writeFile(file, "earlier");
        Job job(document(), file);
        QTRY_VERIFY_WITH_TIMEOUT(job.item.isStopped(), 30000);
        QCOMPARE(m_service.requestCount(), 1);
        QCOMPARE(job.log.events, (QStringList { "critical:Access denied", "finished" }));
        QCOMPARE(readFile(file), QByteArray("earlier"));
        QCOMPARE(filesInFolder(), QStringList { "kept.pdf" });
        QVERIFY(job.item.isFailed());
    }

    // A file-size limit stands for a full disk: the system's message is
    // shown and the earlier file stays.
    void writeErrorFailsWithTheSystemsMessage()
    {
        const QByteArray data = bytesOf(3 * 1024 * 1024);
        m_service.route(QStringLiteral("/doc/8/file"), FakeResponse::ok(data, "application/pdf"));
        const QString file = target(QStringLiteral("limited.pdf"));
        writeFile(file, "earlier");

        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        limited.rlim_cur = 1024 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        Job job(document(), file);
        const bool stopped = QTest::qWaitFor([&] { return job.item.isStopped(); }, 30000);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(stopped);

        QVERIFY(!job.log.hasSucceeded());
        QCOMPARE(job.item.taskStatus(),
                 QStringLiteral("Unable to write data to file: %1").arg(QDir::toNativeSeparators(file)));
        QVERIFY(job.item.isCriticalTaskStatus());
        QVERIFY(!job.item.taskInfo().isEmpty());
        QCOMPARE(readFile(file), QByteArray("earlier"));
        QTRY_COMPARE(filesInFolder(), QStringList { "limited.pdf" });
    }

    void abort_data()
    {
        QTest::addColumn<bool>("duringRetry");
        QTest::newRow("while data arrives") << false;
        QTest::newRow("while a repeat is pending") << true;
    }

    // Nothing more is reported, the partial data goes, the earlier file
    // stays, and the task releases itself.
    void abort()
    {
        QFETCH(bool, duringRetry);
        if (duringRetry)
            m_service.route(QStringLiteral("/doc/8/file"), FakeResponse::withStatus(503, "Busy"));
        else
            m_service.route(QStringLiteral("/doc/8/file"),
                            FakeResponse::ok(bytesOf(4 * 1024 * 1024), "application/pdf").throttled(256 * 1024));
        const QString file = target(QStringLiteral("aborted.pdf"));
        writeFile(file, "earlier");

        Job job(document(), file);
        if (duringRetry)
            QTRY_VERIFY(job.task->state().isEmpty() && m_service.requestCount() == 1);
        else
            QTRY_VERIFY(!job.log.of(QStringLiteral("progress")).isEmpty());
        QTRY_VERIFY(duringRetry || job.log.of(QStringLiteral("progress")).size() >= 1);
        job.item.abortOperation();
        QTRY_VERIFY(!job.task);
        QVERIFY(!job.log.hasFinished());
        QCOMPARE(readFile(file), QByteArray("earlier"));
        QTRY_COMPARE(filesInFolder(), QStringList { "aborted.pdf" });
        QCOMPARE(m_service.requestCount(), 1);
    }

    // A reply a web page could not show is continued, and its loss (the
    // page went away) is a network failure, not a silent stall.
    void handedOverReply()
    {
        const QByteArray data = bytesOf(100000);
        m_service.route(QStringLiteral("/doc/8/file"), FakeResponse::ok(data, "application/pdf"));
        WebApiProtocolReply* reply = WebApiConstructor::downloadReply(document());
        Job job(document(), target(QStringLiteral("handed.pdf")), reply);
        QCOMPARE(reply->parent(), job.task.data());
        QTRY_VERIFY_WITH_TIMEOUT(job.item.isStopped(), 30000);
        QVERIFY(job.log.hasSucceeded());
        QVERIFY(readFile(target(QStringLiteral("handed.pdf"))) == data);

        m_service.route(QStringLiteral("/doc/8/file"), FakeResponse::ok(data, "application/pdf").delayed(60000));
        WebApiProtocolReply* stalled = WebApiConstructor::downloadReply(document());
        Job lost(document(), target(QStringLiteral("lost.pdf")), stalled);
        QTRY_VERIFY(m_service.requestCount() == 2);
        delete stalled->originalReply();
        QTRY_VERIFY(lost.item.isStopped());
        QCOMPARE(lost.log.events, (QStringList { "critical:Network error", "finished" }));
        QVERIFY(!QFile::exists(target(QStringLiteral("lost.pdf"))));
    }
};

LIRUNDA_TEST_MAIN(TestDownloadTask)
#include "tst_downloadtask.moc"
