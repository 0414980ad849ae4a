// The download job against the fake service: bytes saved exactly and as
// they arrive, progress, repeats and their timing, and what happens to an
// earlier file of that name when the download fails, cannot be written or
// is aborted.
#include "FakeService.h"
#include "PoolGate.h"
#include "TestMain.h"
#include "operations_support.h"

#include "core/LirundaApplication.h"
#include "network/NetworkAccessManagerEx.h"
#include "network/NetworkReplyEx.h"
#include "operations/DownloadTask.h"
#include "operations/DownloadTaskWriter.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/OrderDesk.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using operationstest::TaskLog;
using testsupport::PoolGate;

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

// Answers the first request with the first part of a body, and sends the
// rest only when told: what reaches the disk before the end shows.
class HeldBodyServer : public QTcpServer
{
public:
    HeldBodyServer(const QByteArray& body, int firstPart, bool sizeKnown)
        : m_body(body)
        , m_firstPart(firstPart)
        , m_sizeKnown(sizeKnown)
    {
    }

    bool start() { return listen(QHostAddress::LocalHost); }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path)); }

    void sendTheRest()
    {
        if (!m_answered)
            return;
        m_answered->write(m_body.mid(m_firstPart));
        m_answered->disconnectFromHost();
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_head += socket->readAll();
            if (m_answered || !m_head.contains("\r\n\r\n"))
                return;
            m_answered = socket;
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nConnection: close\r\n";
            if (m_sizeKnown)
                head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
            socket->write(head + "\r\n" + m_body.left(m_firstPart));
        });
    }

private:
    QByteArray m_body;
    int m_firstPart;
    bool m_sizeKnown;
    QByteArray m_head;
    QPointer<QTcpSocket> m_answered;
};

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
    // The size of the file being written beside the target; -1 without one.
    qint64 partialFileSize(const QString& target) const
    {
        for (const QFileInfo& info : QDir(m_dir.path()).entryInfoList(QDir::Files)) {
            if (info.absoluteFilePath() != QFileInfo(target).absoluteFilePath())
                return info.size();
        }
        return -1;
    }
    static void withAndWithoutSize()
    {
        QTest::addColumn<bool>("sizeKnown");
        QTest::newRow("size known") << true;
        QTest::newRow("size not sent") << false;
    }
    NetworkAccessManagerEx* manager() const
    {
        return static_cast<NetworkAccessManagerEx*>(LirundaApplication::networkAccessManager());
    }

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
        QTest::newRow("25 MiB") << 25 * 1024 * 1024 << true;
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

    // The data goes to the file as it arrives, whether its size is known or
    // not: the first part is on disk while the rest has not been sent.
    void dataReachesTheDiskAsItArrives_data() { withAndWithoutSize(); }

    void dataReachesTheDiskAsItArrives()
    {
        QFETCH(bool, sizeKnown);
        const QByteArray data = bytesOf(5 * 1024 * 1024);
        const int firstPart = 3 * 1024 * 1024;
        HeldBodyServer server(data, firstPart, sizeKnown);
        QVERIFY(server.start());
        const QString file = target(QStringLiteral("streamed.pdf"));
        writeFile(file, "earlier");

        Job job(server.url(QStringLiteral("/doc/8")), file);
        QTRY_COMPARE_WITH_TIMEOUT(partialFileSize(file), qint64(firstPart), 20000);
        QVERIFY(!job.item.isStopped());
        QCOMPARE(readFile(file), QByteArray("earlier"));

        server.sendTheRest();
        QTRY_VERIFY_WITH_TIMEOUT(job.item.isStopped(), 30000);
        QVERIFY(job.log.hasSucceeded());
        QVERIFY(readFile(file) == data);
        QTRY_COMPARE(filesInFolder(), QStringList { "streamed.pdf" });
    }

    void waitingDataIsBounded_data() { withAndWithoutSize(); }

    // A disk slower than the network: the writer's queue fills, the task
    // stops taking data, and the reply stops at its bound; the network
    // waits instead of memory growing. (The writer is stalled here by
    // keeping every thread of its pool busy.)
    void waitingDataIsBounded()
    {
        QFETCH(bool, sizeKnown);
        const QByteArray data = bytesOf(48 * 1024 * 1024);
        FakeResponse response = FakeResponse::ok(data, "application/pdf");
        response.noContentLength = !sizeKnown;
        m_service.route(QStringLiteral("/doc/8/file"), response);
        QPointer<WebApiProtocolReply> reply = WebApiConstructor::downloadReply(document());
        QVERIFY(reply);
        QPointer<QNetworkReply> network = reply->originalReply();
        const QString file = target(QStringLiteral("bounded.pdf"));

        PoolGate gate(DownloadTaskWriter::pool());
        Job job(document(), file, reply);
        qint64 mostWaiting = 0;
        qint64 mostQueued = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (network)
                mostWaiting = qMax(mostWaiting, network->bytesAvailable());
            if (job.task)
                mostQueued = qMax(mostQueued, job.task->queuedBytes());
        });
        sampler.start(1);
        const bool filled = QTest::qWaitFor(
            [&] { return network && network->bytesAvailable() >= DownloadTask::readBufferBytes / 2; }, 20000);
        // A piece is taken only while the writer's queue is below its bound:
        // once it is full, more data announced by the network (as it comes,
        // and here once more) takes nothing more from the reply. Then time
        // for the network to overrun the reply's bound, if it could.
        const qint64 queueBound = DownloadTask::writeQueueBytes + DownloadTask::pieceBytes - 1;
        const bool queueFilled = QTest::qWaitFor([&] { return mostQueued >= DownloadTask::writeQueueBytes; }, 20000);
        auto* hops = qobject_cast<NetworkReplyEx*>(network.data());
        QNetworkReply* arriving = hops ? hops->internalReply() : network.data();
        for (int announced = 0; announced < 4 && arriving; ++announced) {
            emit arriving->readyRead();
            QCoreApplication::processEvents();
        }
        QTest::qWait(500);
        const bool held = network && !network->isFinished();
        gate.release();
        QVERIFY(filled);
        QVERIFY(queueFilled);
        QVERIFY(held);
        QVERIFY2(mostWaiting <= DownloadTask::readBufferBytes + 4 * 1024 * 1024,
                 qPrintable(QString::number(mostWaiting)));
        QVERIFY2(mostQueued <= queueBound, qPrintable(QString::number(mostQueued)));

        QTRY_VERIFY_WITH_TIMEOUT(job.item.isStopped(), 60000);
        sampler.stop();
        QVERIFY(job.log.hasSucceeded());
        QVERIFY(readFile(file) == data);
    }

    // Downloads write on threads of their own: the global pool, which
    // renders pages and thumbnails, is neither needed nor taken. With all of
    // its threads busy a download completes; with the download's file work
    // held, the global pool runs what it is given.
    void fileWorkKeepsOffTheGlobalPool_data()
    {
        QTest::addColumn<bool>("globalPoolBusy");
        QTest::newRow("every thread of the global pool busy") << true;
        QTest::newRow("the download's file work held") << false;
    }

    void fileWorkKeepsOffTheGlobalPool()
    {
        QFETCH(bool, globalPoolBusy);
        const QByteArray data = bytesOf(3 * 1024 * 1024);
        m_service.route(QStringLiteral("/doc/8/file"), FakeResponse::ok(data, "application/pdf"));
        const QString file = target(QStringLiteral("pools.pdf"));
        writeFile(file, "earlier");

        PoolGate gate(globalPoolBusy ? QThreadPool::globalInstance() : DownloadTaskWriter::pool());
        QPointer<WebApiProtocolReply> reply = WebApiConstructor::downloadReply(document());
        QVERIFY(reply);
        QPointer<QNetworkReply> network = reply->originalReply();
        Job job(document(), file, reply);
        if (globalPoolBusy) {
            const bool stopped = QTest::qWaitFor([&] { return job.item.isStopped(); }, 30000);
            gate.release();
            QVERIFY(stopped);
            QVERIFY(job.log.hasSucceeded());
            QVERIFY(readFile(file) == data);
            return;
        }
        // The whole answer is in and its file work waits; the global pool
        // works meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!network || network->isFinished(), 30000);
        QAtomicInt ran = 0;
        QThreadPool::globalInstance()->start([&ran] { ran = 1; });
        const bool globalPoolRan = QTest::qWaitFor([&] { return ran.loadAcquire() == 1; }, 30000);
        const bool waited = !job.item.isStopped() && partialFileSize(file) == -1;
        gate.release();
        QVERIFY(globalPoolRan);
        QVERIFY(waited);
        QTRY_VERIFY_WITH_TIMEOUT(job.item.isStopped(), 30000);
        QVERIFY(job.log.hasSucceeded());
        QVERIFY(readFile(file) == data);
        QTRY_COMPARE(filesInFolder(), QStringList { "pools.pdf" });
    }

    // The downloads' file work runs on a few threads of its own however much
    // is given at once: the rest waits its turn.
    void fileWorkTakesAFewThreads()
    {
        PoolGate gate(DownloadTaskWriter::pool(), DownloadTaskWriter::fileThreadCount + 2);
        const int running = DownloadTaskWriter::pool()->activeThreadCount();
        gate.release();
        QCOMPARE(running, DownloadTaskWriter::fileThreadCount);
        QVERIFY(DownloadTaskWriter::pool()->waitForDone(30000));
    }

    // Buffers kept for the next pieces are bounded, however many pieces
    // were written at once.
    void sparesAreBounded()
    {
        std::shared_ptr<DownloadTaskWriter> writer = DownloadTaskWriter::create(target(QStringLiteral("spares.pdf")));
        {
            // One batch of many pieces.
            PoolGate gate(DownloadTaskWriter::pool());
            for (int i = 0; i < int(DownloadTaskWriter::maxSpares) * 2 + 1; ++i)
                writer->append(bytesOf(4096));
        }
        QTRY_COMPARE(writer->queuedBytes(), 0);
        int spares = 0;
        while (!writer->takeSpare().isNull())
            ++spares;
        QCOMPARE(spares, int(DownloadTaskWriter::maxSpares));
        writer->discard();
        writer.reset();
        QVERIFY(DownloadTaskWriter::pool()->waitForDone(30000));
        QTRY_COMPARE(filesInFolder().filter(QStringLiteral("spares.pdf")), QStringList());
    }

    // Once the download is complete the file is to take the target's place;
    // an abort before that has begun wins, and the earlier file stays.
    void discardWinsOverACommitNotBegun()
    {
        const QString file = target(QStringLiteral("committed.pdf"));
        writeFile(file, "earlier");
        std::shared_ptr<DownloadTaskWriter> writer = DownloadTaskWriter::create(file);
        QSignalSpy committed(writer.get(), &DownloadTaskWriter::committed);
        {
            PoolGate gate(DownloadTaskWriter::pool());
            writer->append(bytesOf(100000));
            writer->commit();
            writer->discard();
        }
        QVERIFY(DownloadTaskWriter::pool()->waitForDone(30000));
        QCoreApplication::processEvents();
        QCOMPARE(committed.count(), 0);
        QCOMPARE(readFile(file), QByteArray("earlier"));
        QCOMPARE(filesInFolder(), QStringList { "committed.pdf" });
    }

    // A failure before any byte was written is repeated, 2 s later, with a
    // new request; also when the server stayed silent until the network
    // manager's limit ended the request.
    void repeatsWhileNothingIsWritten_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("silent");
        QTest::newRow("server busy three times") << 3 << false;
        QTest::newRow("server silent twice") << 2 << true;
    }

    void repeatsWhileNothingIsWritten()
    {
        QFETCH(int, failures);
        QFETCH(bool, silent);
        auto served = std::make_shared<int>(0);
        const QByteArray data = bytesOf(5000);
        m_service.route(QStringLiteral("/doc/8/file"), [=](const FakeRequest&) {
            if (++*served > failures)
                return FakeResponse::ok(data, "application/pdf");
            return silent ? FakeResponse::ok(data, "application/pdf").delayed(120000) : FakeResponse::withStatus(503, "Busy");
        });
        // When a request failed and when the next one was made, on one clock
        // and in the order they happen here.
        QElapsedTimer clock;
        clock.start();
        QList<QPair<bool, qint64>> requestsAndFailures;
        manager()->setRequestObserver([&](QNetworkAccessManager::Operation, const QNetworkRequest& request) {
            if (request.url().path() == QLatin1String("/doc/8/file"))
                requestsAndFailures.append(qMakePair(true, clock.nsecsElapsed()));
        });
        const QMetaObject::Connection failed =
            connect(manager(), &QNetworkAccessManager::finished, this, [&](QNetworkReply* reply) {
                if (reply->error() != QNetworkReply::NoError && reply->url().path() == QLatin1String("/doc/8/file"))
                    requestsAndFailures.append(qMakePair(false, clock.nsecsElapsed()));
            });
        const int limit = manager()->transferTimeout();
        const int silence = 2000;
        if (silent)
            manager()->setTransferTimeout(silence);
        Job job(document(), target(QStringLiteral("repeated.pdf")));
        const bool stopped = QTest::qWaitFor([&] { return job.item.isStopped(); }, 40000);
        manager()->setTransferTimeout(limit);
        manager()->setRequestObserver(nullptr);
        disconnect(failed);
        QVERIFY(stopped);

        QVERIFY2(job.log.hasSucceeded(), qPrintable(job.log.events.join(QLatin1Char('|'))));
        QCOMPARE(*served, failures + 1);
        QVERIFY(readFile(target(QStringLiteral("repeated.pdf"))) == data);
        // Each repeat is asked for 2 s after the failure before it (the
        // request's own end and the redirect-following reply's around it),
        // by the task's own timer; a repeat after 1 s stays far below.
        int repeats = 0;
        qint64 lastFailure = -1;
        for (const QPair<bool, qint64>& event : qAsConst(requestsAndFailures)) {
            if (!event.first) {
                lastFailure = event.second;
                continue;
            }
            if (lastFailure < 0)
                continue;
            const qint64 afterMs = (event.second - lastFailure) / 1000000;
            QVERIFY2(afterMs >= DownloadTask::downloadRetryDelayMs,
                     qPrintable(QStringLiteral("a repeat came %1 ms after the failure").arg(afterMs)));
            ++repeats;
            lastFailure = -1;
        }
        QCOMPARE(repeats, failures);
    }

    // Part of the document is in the file: a failure then is final.
    void noRepeatOnceDataIsWritten()
    {
        const QByteArray data = bytesOf(40000);
        FakeResponse cut = FakeResponse::ok(data, "application/pdf").throttled(100000);
        // The connection closes after less than the length announced.
        cut.noContentLength = true;
        cut.header("Content-Length", QByteArray::number(2 * data.size()));
        m_service.route(QStringLiteral("/doc/8/file"), cut);
        const QString file = target(QStringLiteral("cut.pdf"));
        writeFile(file, "earlier");

        Job job(document(), file);
        QTRY_VERIFY_WITH_TIMEOUT(job.item.isStopped(), 30000);
        QCOMPARE(m_service.requestCount(), 1);
        QVERIFY(!job.log.hasSucceeded());
        QCOMPARE(job.log.lastStatus(), QStringLiteral("critical:Network error"));
        QCOMPARE(readFile(file), QByteArray("earlier"));
        QTRY_COMPARE(filesInFolder(), QStringList { "cut.pdf" });
    }

    // A link chosen as the target stays a link; the file it leads to gets
    // the document.
    void linkChosenAsTargetStaysALink()
    {
        const QByteArray data = bytesOf(70000);
        m_service.route(QStringLiteral("/doc/8/file"), FakeResponse::ok(data, "application/pdf"));
        const QString file = target(QStringLiteral("real.pdf"));
        const QString link = target(QStringLiteral("link.pdf"));
        writeFile(file, "earlier");
        QVERIFY(QFile::link(file, link));
        Job job(document(), link);
        QTRY_VERIFY_WITH_TIMEOUT(job.item.isStopped(), 30000);
        QVERIFY(job.log.hasSucceeded());
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(readFile(file) == data);
        QTRY_COMPARE(filesInFolder(), (QStringList { "link.pdf", "real.pdf" }));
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

    // The file refuses the data: the download ends with the system's
    // message, and an earlier file stays. A file-size limit fails a write
    // the way a disk filling up does (part of a write taken, the next one
    // refused).
    void writeErrorFailsWithTheSystemsMessage_data()
    {
        QTest::addColumn<bool>("sizeLimit");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("reason");
        QTest::newRow("file-size limit reached") << true << "" << EFBIG;
        QTest::newRow("folder that does not exist") << false << "missing" << ENOENT;
    }

    void writeErrorFailsWithTheSystemsMessage()
    {
        QFETCH(bool, sizeLimit);
        QFETCH(QString, folder);
        QFETCH(int, reason);
        const QByteArray data = bytesOf(3 * 1024 * 1024);
        m_service.route(QStringLiteral("/doc/8/file"), FakeResponse::ok(data, "application/pdf"));
        const QString file = folder.isEmpty() ? target(QStringLiteral("limited.pdf"))
                                              : target(folder + QStringLiteral("/limited.pdf"));
        if (folder.isEmpty())
            writeFile(file, "earlier");

        // The program ignores SIGXFSZ itself: the limit fails the write and
        // ends nothing else.
        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit limited = saved;
        // Within a write: the write takes what fits, the next one fails.
        limited.rlim_cur = 1536 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, sizeLimit ? &limited : &saved), 0);
        Job job(document(), file);
        const bool stopped = QTest::qWaitFor([&] { return job.item.isStopped(); }, 30000);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(stopped);

        QVERIFY(!job.log.hasSucceeded());
        QCOMPARE(job.item.taskStatus(),
                 QStringLiteral("Unable to write data to file: %1").arg(QDir::toNativeSeparators(file)));
        QVERIFY(job.item.isCriticalTaskStatus());
        QCOMPARE(job.item.taskInfo(), QString::fromLocal8Bit(std::strerror(reason)));
        QCOMPARE(m_service.requestCount(), 1);
        if (folder.isEmpty())
            QCOMPARE(readFile(file), QByteArray("earlier"));
        QTRY_COMPARE(filesInFolder(), folder.isEmpty() ? QStringList { "limited.pdf" } : QStringList());
    }

    // A full disk refuses a write outright or after taking part of it; the
    // writer names the system's reason either way.
    void fullDiskIsNamed()
    {
        const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            QSKIP("this system has no /dev/full");
        const QByteArray data = bytesOf(256 * 1024);
        QString error;
        const bool written = DownloadTaskWriter::writeAll(fd, data.constData(), data.size(), &error);
        ::close(fd);
        QVERIFY(!written);
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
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

    // Aborted before its first turn of the event loop, the download asks
    // for nothing.
    void abortBeforeTheFirstTurnSendsNothing()
    {
        QStringList asked;
        manager()->setRequestObserver([&](QNetworkAccessManager::Operation, const QNetworkRequest& request) {
            asked << request.url().path();
        });
        const QString file = target(QStringLiteral("never.pdf"));
        QPointer<DownloadTask> task = new DownloadTask(document(), file, nullptr, nullptr);
        task->abort();
        QTRY_VERIFY(!task);
        // Requests made in this turn reach the factory at once.
        QCoreApplication::processEvents();
        manager()->setRequestObserver(nullptr);
        QCOMPARE(asked, QStringList());
        QTRY_COMPARE(filesInFolder(), QStringList());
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
