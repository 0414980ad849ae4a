// The update check against the fake service: the version comparison, and
// what each kind of answer shows when the user asked and when nobody did.
#include "FakeService.h"
#include "TestMain.h"

#include "core/ServiceConfiguration.h"
#include "network/HttpsNetworkRequestManager.h"
#include "shell/UpdaterWidget.h"

#include <QLabel>
#include <QNetworkReply>
#include <QSignalSpy>

namespace {

QByteArray information(const QByteArray& version, const QByteArray& url)
{
    return "[LatestVersion]\nVersion=" + version + "\nUrl=" + url + "\n";
}

const QString noNews = QStringLiteral("-");
const QString failed = QStringLiteral("Checking updates was failed");
const QString upToDate = QStringLiteral("You are already have the latest version");

} // namespace

Q_DECLARE_METATYPE(FakeResponse)

class TestUpdaterWidget : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;

    // Runs one check to its end; the caption's text when the dialog was
    // told to show, noNews otherwise.
    QString check(bool interactive)
    {
        UpdaterWidget widget;
        QSignalSpy shown(&widget, &UpdaterWidget::notifyAboutNewUpdate);
        // The check has ended once its reply has gone.
        QList<QPointer<QNetworkReply>> replies;
        QNetworkAccessManager* manager = LirundaApplication::networkAccessManager();
        const QMetaObject::Connection watch =
            connect(manager, &QNetworkAccessManager::finished, this, [&replies](QNetworkReply* reply) {
                // The first answer of a redirect is not the last.
                if (reply->url() == ServiceConfiguration::instance().updateInfoUrl()
                    && reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isNull())
                    replies.append(reply);
            });
        widget.checkLatestVersion(interactive);
        const bool ended = QTest::qWaitFor(
            [&replies] {
                return !replies.isEmpty()
                    && std::all_of(replies.cbegin(), replies.cend(), [](const QPointer<QNetworkReply>& r) { return r.isNull(); });
            },
            20000);
        disconnect(watch);
        if (!ended)
            return QStringLiteral("the check did not end");
        if (shown.count() > 1)
            return QStringLiteral("shown more than once");
        return shown.isEmpty() ? noNews : widget.findChild<QLabel*>(QStringLiteral("NewVersionCaption"))->text();
    }

private slots:
    void initTestCase()
    {
        LirundaApplication::instance()->createNetworkAccessManager();
        QVERIFY(m_service.start());
        testsupport::writeServiceConfiguration(m_service.baseUrl());
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        QTest::newRow("the same version") << "2.4.4" << false;
        QTest::newRow("next patch") << "2.4.5" << true;
        QTest::newRow("next minor") << "2.5.0" << true;
        QTest::newRow("parts compare as numbers") << "2.10.0" << true;
        QTest::newRow("next major") << "3.0.0" << true;
        QTest::newRow("older") << "1.9.9" << false;
        QTest::newRow("two parts only") << "2.5" << false;
        QTest::newRow("a fourth part is ignored") << "2.4.4.1" << false;
        QTest::newRow("no number counts as 0") << "2.4.x" << false;
        QTest::newRow("an empty part counts as 0") << "2..5" << false;
    }

    void versionComparison()
    {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        QCOMPARE(UpdaterWidget::isNewer(version), newer);
    }

    void answers_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("silent");
        const QString announced = QStringLiteral("announced");
        QTest::newRow("newer version") << FakeResponse::ok(information("2.4.5", "https://download.example/lirunda-2.4.5"),
                                                           "text/plain")
                                       << announced << announced;
        QTest::newRow("same version") << FakeResponse::ok(information("2.4.4", "https://download.example/x"), "text/plain")
                                      << upToDate << noNews;
        QTest::newRow("older version") << FakeResponse::ok(information("1.0.0", "https://download.example/x"), "text/plain")
                                       << upToDate << noNews;
        QTest::newRow("newer version without an address")
            << FakeResponse::ok(information("3.0.0", ""), "text/plain") << noNews << noNews;
        QTest::newRow("newer version with a script link")
            << FakeResponse::ok(information("3.0.0", "javascript:alert(1)"), "text/plain") << noNews << noNews;
        QTest::newRow("newer version with an https address without a host")
            << FakeResponse::ok(information("3.0.0", "https:/-portal.example/lirunda"), "text/plain") << noNews << noNews;
        QTest::newRow("newer version with an empty host")
            << FakeResponse::ok(information("3.0.0", "http:///lirunda"), "text/plain") << noNews << noNews;
        QTest::newRow("newer version with a relative address")
            << FakeResponse::ok(information("3.0.0", "//download.example/lirunda"), "text/plain") << noNews << noNews;
        QTest::newRow("newer version with a local file")
            << FakeResponse::ok(information("3.0.0", "file:///etc/passwd"), "text/plain") << noNews << noNews;
        QTest::newRow("not update information") << FakeResponse::ok("<html>nothing here</html>") << noNews << noNews;
        QTest::newRow("empty answer") << FakeResponse::ok("", "text/plain") << noNews << noNews;
        QTest::newRow("failed") << FakeResponse::withStatus(500) << failed << noNews;
        QTest::newRow("far too large") << FakeResponse::ok(QByteArray(UpdaterWidget::maxAnswerBytes * 4, '#'), "text/plain")
                                       << failed << noNews;
    }

    void answers()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, asked);
        QFETCH(QString, silent);
        m_service.route(ServiceConfiguration::instance().updateInfoUrl().path(), answer);

        for (bool interactive : { true, false }) {
            const QString expected = interactive ? asked : silent;
            const QString caption = check(interactive);
            if (expected == QLatin1String("announced")) {
                QVERIFY2(caption.contains(QLatin1String("New version of Lirunda is available: 2.4.5")), qPrintable(caption));
                QVERIFY2(caption.contains(QLatin1String("<a href=\"https://download.example/lirunda-2.4.5\">"
                                                        "https://download.example/lirunda-2.4.5</a>")),
                         qPrintable(caption));
            } else {
                QCOMPARE(caption, expected);
            }
        }
    }

    void answerTextsAreEscaped()
    {
        m_service.route(ServiceConfiguration::instance().updateInfoUrl().path(),
                        FakeResponse::ok(information("2.5.0<img src='/dev/zero'>", "https://download.example/a?b=\"c\"&d=<e>"),
                                         "text/plain"));
        const QString caption = check(false);
        QVERIFY2(caption.contains(QLatin1String("2.5.0&lt;img src=&#x27;/dev/zero&#x27;&gt;"))
                     || caption.contains(QLatin1String("2.5.0&lt;img src='/dev/zero'&gt;")),
                 qPrintable(caption));
        QVERIFY2(!caption.contains(QLatin1String("<img")), qPrintable(caption));
        QVERIFY2(!caption.contains(QLatin1String("\"c\"")), qPrintable(caption));
    }

    void redirectsAreFollowed()
    {
        m_service.route(ServiceConfiguration::instance().updateInfoUrl().path(), FakeResponse::redirect("/moved.ini"));
        m_service.route(QStringLiteral("/moved.ini"), FakeResponse::ok(information("2.4.4", "https://download.example/x"), "text/plain"));
        UpdaterWidget widget;
        QSignalSpy shown(&widget, &UpdaterWidget::notifyAboutNewUpdate);
        widget.checkLatestVersion(true);
        QVERIFY(shown.wait(10000));
        QCOMPARE(widget.findChild<QLabel*>(QStringLiteral("NewVersionCaption"))->text(), upToDate);
    }
};

LIRUNDA_TEST_MAIN(TestUpdaterWidget)
#include "tst_updaterwidget.moc"
