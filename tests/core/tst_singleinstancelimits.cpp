// What the running program takes from later starts and other local peers:
// a few connections at a time, each up to one message, and a later start
// that cannot hand over everything says so.
#include "TestMain.h"
#include "core_support.h"

#include "core/NamedPipeMessage.h"

#include <QLocalSocket>

namespace {

QByteArray int32(qint32 value)
{
    QByteArray bytes;
    QDataStream(&bytes, QIODevice::WriteOnly) << value;
    return bytes;
}

void writeAll(QLocalSocket& socket, const QByteArray& data)
{
    socket.write(data);
    while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForBytesWritten(5000);
}

} // namespace

class TestSingleInstanceLimits : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    ProgramRuns m_runs { m_service };

    // The first start, serving the socket once its home page was asked for.
    QProcessEnvironment startFirst(const QString& name)
    {
        const QProcessEnvironment environment = m_runs.environmentFor(name);
        m_runs.start(environment, {});
        [&] { QTRY_COMPARE_WITH_TIMEOUT(m_service.requestsTo(QStringLiteral("/")).size(), 1, 20000); }();
        return environment;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_service.route(QStringLiteral("*"), FakeResponse::ok("<html><body>x</body></html>"));
    }

    void init() { m_service.clearRequests(); }
    void cleanup() { m_runs.stopAll(); }

    // Connections beyond the few read at a time are closed at once; those
    // read are handed over as usual.
    void connectionsInFlightAreCapped()
    {
        const QProcessEnvironment environment = startFirst(QStringLiteral("connections"));
        QVERIFY(!QTest::currentTestFailed());

        QList<QLocalSocket*> peers;
        for (int i = 0; i < 10; ++i) {
            auto* peer = new QLocalSocket(this);
            peer->connectToServer(socketPathIn(environment));
            QVERIFY(peer->waitForConnected(5000));
            peers << peer;
        }
        const auto connected = [&peers] {
            QList<QLocalSocket*> open;
            for (QLocalSocket* peer : qAsConst(peers))
                if (peer->state() == QLocalSocket::ConnectedState)
                    open << peer;
            return open;
        };
        QTRY_COMPARE_WITH_TIMEOUT(connected().size(), LirundaApplication::maxIncomingConnections, 10000);

        int n = 0;
        for (QLocalSocket* peer : connected()) {
            UrlArray urls;
            urls.urls << m_service.url(QStringLiteral("/held/%1").arg(n++));
            writeAll(*peer, NamedPipeMessage::write(urls));
            peer->disconnectFromServer();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_runs.requestsBelow(QStringLiteral("/held/")), LirundaApplication::maxIncomingConnections, 20000);
        qDeleteAll(peers);

        // Once they are done, a later start is served again.
        QProcess* later = m_runs.start(environment, { QStringLiteral("-uri"), m_service.url(QStringLiteral("/later")).toString() });
        QVERIFY(later->waitForFinished(15000));
        QCOMPARE(later->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requestsTo(QStringLiteral("/later")).size(), 1, 20000);
    }

    // A message larger than one may be: what arrived within the limit opens,
    // the rest is dropped.
    void oversizedHandOverOpensWhatFits()
    {
        const QProcessEnvironment environment = startFirst(QStringLiteral("oversized"));
        QVERIFY(!QTest::currentTestFailed());

        const int count = 256;
        QByteArray message = QByteArray::fromHex("0001") + int32(count);
        int fitting = -1;
        for (int i = 0; i < count; ++i) {
            const QByteArray url = m_service.url(QStringLiteral("/big/%1").arg(i)).toEncoded() + "?pad=" + QByteArray(8000, 'p');
            message += int32(url.size()) + url;
            if (fitting < 0 && message.size() > NamedPipeMessage::maxBytes)
                fitting = i;
        }
        message += QByteArray::fromHex("0002");
        QVERIFY(fitting > 0);

        QLocalSocket peer;
        peer.connectToServer(socketPathIn(environment));
        QVERIFY(peer.waitForConnected(5000));
        writeAll(peer, message);
        peer.disconnectFromServer();

        QTRY_COMPARE_WITH_TIMEOUT(m_runs.requestsBelow(QStringLiteral("/big/")), fitting, 30000);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/big/%1").arg(fitting - 1)).size(), 1);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/big/%1").arg(fitting)).size(), 0);
    }

    // A later start hands over what fits into one message, and tells its
    // caller, by its exit code and a message, that the rest did not go.
    void laterStartSaysWhatItCouldNotHandOver()
    {
        const QProcessEnvironment environment = startFirst(QStringLiteral("leftout"));
        QVERIFY(!QTest::currentTestFailed());

        QFile list(environment.value(QStringLiteral("HOME")) + QStringLiteral("/long.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        for (const char* name : { "a", "b", "c" })
            list.write(m_service.url(QStringLiteral("/long/%1").arg(QLatin1String(name))).toEncoded() + "?pad="
                       + QByteArray(600 * 1024, 'p') + '\n');
        list.close();

        QProcess* later = m_runs.start(environment, { list.fileName() }, QProcess::SeparateChannels);
        QVERIFY(later->waitForFinished(15000));
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 1);
        QVERIFY(later->readAllStandardError().contains("Not all start documents were handed to the running instance"));
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requestsTo(QStringLiteral("/long/a")).size(), 1, 20000);
        QCOMPARE(m_runs.requestsBelow(QStringLiteral("/long/")), 1);

        // Everything handed over: the usual exit code.
        QProcess* fitting = m_runs.start(environment, { QStringLiteral("-uri"), m_service.url(QStringLiteral("/short")).toString() });
        QVERIFY(fitting->waitForFinished(15000));
        QCOMPARE(fitting->exitCode(), 0);
    }
};

LIRUNDA_TEST_MAIN(TestSingleInstanceLimits)
#include "tst_singleinstancelimits.moc"
