// Web-API replies as their consumers see them: the plain call's proxy and
// the base reply's error reporting.
#include "FakeService.h"
#include "TestMain.h"
#include "network_support.h"

#include "network/NetworkAccessManagerEx.h"
#include "service/WebApiProtocolProxy.h"

#include <QNetworkReply>
#include <QPointer>

namespace {

// Something that reports an error without being a network reply.
class NotAReply : public QObject
{
    Q_OBJECT
signals:
    // The argument type is part of the signature that the string-based connect further down
    // matches against the proxy's slot, so the two must change together.
    void failed(QNetworkReply::NetworkError code);
};

} // namespace

class TestWebApiReply : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests, routes included. The abort test waits for exactly one request to /slow,
    // so it relies on running before the other test that asks for that path; Qt Test runs the
    // slots in the order they are declared.
    FakeService m_service;

    // The caller owns the returned reply and has to delete it. It should attach its SignalLog
    // before the event loop runs again, or early signals are missed.
    WebApiProtocolReply* plainCall(const QString& path)
    {
        return networktest::manager()->createSslThumbRequest(QNetworkAccessManager::GetOperation,
                                                             QNetworkRequest(m_service.url(path)), true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        testsupport::writeServiceConfiguration(m_service.baseUrl());
        m_service.route(QStringLiteral("/ok"), FakeResponse::json("{\"pages\":3}"));
        // Five seconds keep the answer outstanding while a test aborts or deletes the reply.
        m_service.route(QStringLiteral("/slow"), FakeResponse::ok("late").delayed(5000));
    }

    void successfulCallRelaysAndFinishesOnce()
    {
        WebApiProtocolReply* reply = plainCall(QStringLiteral("/ok"));
        networktest::SignalLog log(reply);
        // The proxy does not take over the operation, address or request of the reply it wraps:
        // its own stay at the QNetworkReply defaults, and the real address is found only through
        // originalReply().
        QCOMPARE(reply->operation(), QNetworkAccessManager::UnknownOperation);
        QVERIFY(reply->url().isEmpty());
        QVERIFY(reply->request().url().isEmpty());
        QCOMPARE(reply->originalReply()->url(), m_service.url(QStringLiteral("/ok")));
        QVERIFY(reply->isRunning());

        QTRY_COMPARE(log.count(QStringLiteral("finished")), 1);
        QCOMPARE(log.names.last(), QStringLiteral("finished"));
        QVERIFY(log.names.contains(QStringLiteral("metaDataChanged")));
        QVERIFY(log.names.contains(QStringLiteral("readyRead")));
        QVERIFY(log.names.contains(QStringLiteral("downloadProgress")));
        QCOMPARE(log.count(QStringLiteral("error")), 0);
        QCOMPARE(log.bodyAtFinish, QByteArray("{\"pages\":3}"));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(reply->errorString().isEmpty());
        QVERIFY(reply->url().isEmpty());

        // The wrapped reply goes away right after it finished.
        QTRY_VERIFY(!reply->originalReply());
        // The state has to outlast the wrapped reply: originalReply() is null by now, yet the
        // proxy still counts as finished.
        QVERIFY(reply->isFinished());
        QVERIFY(!reply->isRunning());
        // Counted again because the end of the wrapped reply must not bring a second finish.
        QCOMPARE(log.count(QStringLiteral("finished")), 1);
        reply->deleteLater();
    }

    void failedCallReportsErrorThenFinishesTwice_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QNetworkReply::NetworkError>("code");
        QTest::newRow("not found") << FakeResponse::withStatus(404, "Nowhere") << QNetworkReply::ContentNotFoundError;
        QTest::newRow("server error") << FakeResponse::withStatus(500) << QNetworkReply::InternalServerError;
        QTest::newRow("connection dropped") << FakeResponse::dropped() << QNetworkReply::RemoteHostClosedError;
    }

    // Consumers must cope with two finishes for one failure: reporting the error already emits
    // one, as the test with a foreign sender shows, and the wrapped reply's own end brings the
    // other.
    void failedCallReportsErrorThenFinishesTwice()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QNetworkReply::NetworkError, code);
        m_service.route(QStringLiteral("/fails"), response);
        WebApiProtocolReply* reply = plainCall(QStringLiteral("/fails"));
        QString wrappedText;
        // The text is taken while the error is being reported, since the wrapped reply may be gone
        // once the call has finished.
        connect(reply, &WebApiProtocolReply::errorOccurred, this,
                [&wrappedText, reply] { wrappedText = reply->originalReply()->errorString(); });
        networktest::SignalLog log(reply);

        QTRY_COMPARE(log.count(QStringLiteral("finished")), 2);
        // The failure is announced under both signal names, and before the first finish, so a
        // handler of finished can already rely on error().
        QCOMPARE(log.outcome(), (QStringList { "error", "errorOccurred", "finished", "finished" }));
        QCOMPARE(reply->error(), code);
        QVERIFY(!wrappedText.isEmpty());
        QCOMPARE(reply->errorString(), wrappedText);
        reply->deleteLater();
    }

    void abortReachesTheWrappedReply()
    {
        WebApiProtocolReply* reply = plainCall(QStringLiteral("/slow"));
        networktest::SignalLog log(reply);
        // Waiting for the request to arrive makes sure that the abort hits a transfer under way,
        // not one still unsent.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/slow")).size(), 1);
        reply->abort();
        QTRY_COMPARE(log.count(QStringLiteral("finished")), 2);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(log.outcome(), (QStringList { "error", "errorOccurred", "finished", "finished" }));
        reply->deleteLater();
    }

    // Closing the proxy must not close the wrapped reply, whose unread body would be lost: the
    // call still finishes once with its full body.
    void closeAndSslCallsLeaveTheWrappedReplyAlone()
    {
        WebApiProtocolReply* reply = plainCall(QStringLiteral("/ok"));
        networktest::SignalLog log(reply);
        reply->close();
        reply->ignoreSslErrors();
        QCOMPARE(reply->sslConfiguration(), QSslConfiguration::defaultConfiguration());
        QVERIFY(reply->originalReply()->isOpen());
        QTRY_COMPARE(log.count(QStringLiteral("finished")), 1);
        QCOMPARE(log.bodyAtFinish, QByteArray("{\"pages\":3}"));
        reply->deleteLater();
    }

    void destroyingTheProxyReleasesTheWrappedReply()
    {
        WebApiProtocolReply* reply = plainCall(QStringLiteral("/slow"));
        QPointer<QNetworkReply> wrapped = reply->originalReply();
        QVERIFY(wrapped);
        delete reply;
        // Polled, so the wrapped reply may also be deleted later from the event loop; the QPointer
        // turns null when that happens.
        QTRY_VERIFY(!wrapped);
    }

    void errorFromSomethingElseIsNotAReplyError()
    {
        WebApiProtocolProxy proxy(nullptr);
        networktest::SignalLog log(&proxy);
        NotAReply source;
        // A mismatch in a string-based connect shows only at run time, hence the check of its
        // result.
        QVERIFY(connect(&source, SIGNAL(failed(QNetworkReply::NetworkError)), &proxy,
                        SLOT(receiveError(QNetworkReply::NetworkError))));
        emit source.failed(QNetworkReply::TimeoutError);
        // Just one finish here, as there is no wrapped reply to add its own.
        QCOMPARE(log.names, (QStringList { "error", "errorOccurred", "finished" }));
        QCOMPARE(proxy.error(), QNetworkReply::TimeoutError);
        QCOMPARE(proxy.errorString(), QStringLiteral("Not Reply error"));
    }

    void proxyWithoutReplyIsFinishedAndSilent()
    {
        WebApiProtocolProxy proxy(nullptr);
        networktest::SignalLog log(&proxy);
        proxy.abort();
        // Gives queued signals the chance to arrive before the log is checked for silence.
        QCoreApplication::processEvents();
        QVERIFY(!proxy.originalReply());
        QVERIFY(proxy.isFinished());
        QVERIFY(!proxy.isRunning());
        QVERIFY(log.names.isEmpty());
    }
};

LIRUNDA_TEST_MAIN(TestWebApiReply)
#include "tst_webapireply.moc"
