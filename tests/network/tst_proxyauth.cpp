// The proxy authentication dialog, alone and answering a proxy's demand.
#include "FakeProxy.h"
#include "FakeService.h"
#include "InMemoryCredentialBackend.h"
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "network/ProxyAuthDialog.h"
#include "network/ProxySettingsWidget.h"

#include <QAuthenticator>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSpinBox>

namespace {

// What the user does in the dialog: OK with the given fields, or Cancel.
struct Answer
{
    // False by default, so a default-constructed Answer is a refusal with empty fields.
    bool ok = false;
    QString user;
    QString password;
};

Answer okWith(const QString& user, const QString& password)
{
    return Answer{ true, user, password };
}

const Answer cancel;

// The fields are filled before Cancel as well, which lets a test show that typed text is dropped.
// The widgets are looked up by object name, so renaming one in the dialog breaks this helper.
void answerDialog(ProxyAuthDialog* dialog, const Answer& answer)
{
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEditUsername"))->setText(answer.user);
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEditPassword"))->setText(answer.password);
    dialog->findChild<QPushButton*>(answer.ok ? QStringLiteral("ButtonOk") : QStringLiteral("ButtonCancel"))->click();
}

// Answers the manager's proxy demands as the main window does: a modal
// dialog named "host:port"; the user's answers come from the list, one per
// demand (Cancel once it is used up).
class DemandAnswerer : public QObject
{
public:
    DemandAnswerer(QNetworkAccessManager* manager, QList<Answer> answers)
        : m_answers(std::move(answers))
    {
        // The credentials have to be in the authenticator when this slot returns, as the manager
        // then goes on with them. The connection must therefore be direct, and the slot has to
        // block until the dialog is closed.
        connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                [this](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                    ++demands;
                    const Answer answer = m_answers.isEmpty() ? cancel : m_answers.takeFirst();
                    ProxyAuthDialog dialog(QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port()), authenticator);
                    // The user answers once the dialog runs.
                    QTimer::singleShot(0, &dialog, [&dialog, answer] { answerDialog(&dialog, answer); });
                    // exec() runs an event loop of its own, in which the timer set above fires and
                    // closes the dialog.
                    dialog.exec();
                });
    }

    // Counts the demands, including those met with Cancel, so a test can tell a repeated question
    // from a single one.
    int demands = 0;

private:
    QList<Answer> m_answers;
};

// The service behind a proxy that wants alice's credentials.
struct GuardedService
{
    FakeService service;
    FakeProxy proxy;

    bool start()
    {
        // The body is what the tests look for to prove that a request got all the way through the
        // proxy.
        service.route(QStringLiteral("/doc"), FakeResponse::ok("behind the proxy", "text/plain"));
        proxy.requireCredentials(QStringLiteral("alice"), QStringLiteral("s3cret"));
        return service.start() && proxy.start();
    }
};

} // namespace

// Lets Answer and QList<Answer> travel through QVariant, which the test data columns need. It
// specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

class TestProxyAuth : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, also after a failed one, so the proxy saved
    // by the last test does not stay in effect.
    void cleanup()
    {
        LirundaApplication::settings()->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    }

    void dialogWritesTheAuthenticatorOnlyOnOk_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("byEscape");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // Valid credentials that are typed and then given up: if Cancel or Escape wrote them,
        // "alice" would replace "before".
        const Answer typedThenCancelled{ false, QStringLiteral("alice"), QStringLiteral("s3cret") };
        QTest::newRow("OK writes both fields")
            << okWith(QStringLiteral("alice"), QStringLiteral("s3cret")) << false << true << "alice" << "s3cret";
        // Empty fields are an answer too: OK must overwrite "before" and "old" with empty strings,
        // not keep them.
        QTest::newRow("OK with empty fields writes empty credentials") << okWith(QString(), QString()) << false << true << "" << "";
        QTest::newRow("Cancel leaves the authenticator as it was") << typedThenCancelled << false << false << "before" << "old";
        QTest::newRow("Escape leaves the authenticator as it was") << typedThenCancelled << true << false << "before" << "old";
    }

    void dialogWritesTheAuthenticatorOnlyOnOk()
    {
        QFETCH(Answer, answer);
        QFETCH(bool, byEscape);
        QFETCH(bool, accepted);
        QFETCH(QString, user);
        QFETCH(QString, password);

        QAuthenticator authenticator;
        // Known earlier values make a dialog that leaves the authenticator alone distinguishable
        // from one that clears it.
        authenticator.setUser(QStringLiteral("before"));
        authenticator.setPassword(QStringLiteral("old"));
        ProxyAuthDialog dialog(QStringLiteral("proxy.example:3128"), &authenticator);
        QSignalSpy finished(&dialog, &QDialog::finished);
        // show() returns at once, while exec() would block before the test could type anything.
        dialog.show();
        if (byEscape) {
            dialog.findChild<QLineEdit*>(QStringLiteral("lineEditUsername"))->setText(answer.user);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            answerDialog(&dialog, answer);
        }
        // Checked without waiting: the click or key must close the dialog directly, and finished()
        // must come just once.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(authenticator.user(), user);
        QCOMPARE(authenticator.password(), password);
    }

    void titleNamesTheProxyAsPlainText_data()
    {
        QTest::addColumn<QString>("proxyName");
        QTest::addColumn<QString>("shown");
        QTest::newRow("host and port") << "proxy.example:3128" << "Proxy 'proxy.example:3128' requires authentication";
        // The ampersand is escaped along with the angle brackets: "&amp;" in the name becomes
        // "&amp;amp;", so the label shows the name exactly as it was given.
        QTest::newRow("markup in the host name is escaped")
            << "<img src=x>&amp;:8080" << "Proxy '&lt;img src=x&gt;&amp;amp;:8080' requires authentication";
    }

    void titleNamesTheProxyAsPlainText()
    {
        QFETCH(QString, proxyName);
        QFETCH(QString, shown);
        QAuthenticator authenticator;
        ProxyAuthDialog dialog(proxyName, &authenticator);
        const QString title = dialog.findChild<QLabel*>(QStringLiteral("labelTitle"))->text();
        // The label holds rich text, with the name inside markup of its own. That is why the name
        // has to be escaped and why the surrounding span is part of the comparison.
        QVERIFY2(title.contains(QStringLiteral("<span style=\" font-size:9pt;\">") + shown + QStringLiteral("</span>")),
                 qPrintable(title));
        QVERIFY(!title.contains(QLatin1String("<img")));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Authentication required"));
        QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("lineEditPassword"))->echoMode(), QLineEdit::Password);
    }

    void dialogAnswersTheProxysDemand_data()
    {
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<int>("demands");
        QTest::newRow("OK with the right credentials lets the request through")
            << QList<Answer>{ okWith(QStringLiteral("alice"), QStringLiteral("s3cret")) } << true << 1;
        QTest::newRow("Cancel fails the request") << QList<Answer>{ cancel } << false << 1;
        // A refused login leads to a second demand, not to a failed request; it is the Cancel that
        // ends it, which makes two demands.
        QTest::newRow("wrong credentials are asked for again")
            << QList<Answer>{ okWith(QStringLiteral("alice"), QStringLiteral("wrong")), cancel } << false << 2;
        QTest::newRow("wrong, then right credentials")
            << QList<Answer>{ okWith(QStringLiteral("alice"), QStringLiteral("wrong")),
                              okWith(QStringLiteral("alice"), QStringLiteral("s3cret")) }
            << true << 2;
    }

    void dialogAnswersTheProxysDemand()
    {
        QFETCH(QList<Answer>, answers);
        QFETCH(bool, passes);
        QFETCH(int, demands);

        GuardedService guarded;
        QVERIFY(guarded.start());
        FakeService& service = guarded.service;
        FakeProxy& proxy = guarded.proxy;

        QNetworkAccessManager manager;
        manager.setProxy(proxy.proxy());
        DemandAnswerer answerer(&manager, answers);
        QNetworkReply* reply = manager.get(QNetworkRequest(service.url(QStringLiteral("/doc"))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));

        QCOMPARE(answerer.demands, demands);
        if (passes) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), QByteArray("behind the proxy"));
            // The proxy answers refused attempts itself, so even after a wrong password the
            // service sees a single request.
            QCOMPARE(service.requestCount(), 1);
            // The credentials are meant for the proxy and must not be passed on to the service
            // behind it.
            QVERIFY(!service.lastRequest().hasHeader("Proxy-Authorization"));
        } else {
            QCOMPARE(reply->error(), QNetworkReply::ProxyAuthenticationRequiredError);
            QCOMPARE(service.requestCount(), 0);
        }
        delete reply;
    }

    // The page's Save puts the proxy into effect at once, password included,
    // though the password goes only to the credential store.
    void savedProxyIsAppliedWithItsPassword()
    {
        GuardedService guarded;
        QVERIFY(guarded.start());
        FakeService& service = guarded.service;
        FakeProxy& proxy = guarded.proxy;

        ProxySettingsWidget page;
        page.findChild<QCheckBox*>(QStringLiteral("detectSettingsCheckBox"))->setChecked(false);
        auto* types = page.findChild<QComboBox*>(QStringLiteral("typeComboBox"));
        // Found by the stored type, not by the visible label, so a translation or a new order of
        // the entries does not matter.
        types->setCurrentIndex(types->findData(int(QNetworkProxy::HttpProxy)));
        page.findChild<QLineEdit*>(QStringLiteral("hostLineEdit"))->setText(QStringLiteral("127.0.0.1"));
        page.findChild<QSpinBox*>(QStringLiteral("portSpinBox"))->setValue(proxy.port());
        page.findChild<QCheckBox*>(QStringLiteral("authCheckBox"))->setChecked(true);
        page.findChild<QLineEdit*>(QStringLiteral("loginLineEdit"))->setText(QStringLiteral("alice"));
        page.findChild<QLineEdit*>(QStringLiteral("passwordLineEdit"))->setText(QStringLiteral("s3cret"));
        QVERIFY(page.submit());

        // The application-wide proxy must have changed as soon as submit() returns; no restart or
        // further call comes between.
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(QNetworkProxy::applicationProxy().port(), proxy.port());
        QCOMPARE(InMemoryCredentialBackend::entries().value(LirundaSettings::proxyPasswordKey()), QStringLiteral("s3cret"));
        // A QSettings object made with the same format, scope and names tells the path of the
        // file, which is then read as raw bytes.
        QFile ini(QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                            QCoreApplication::applicationName()).fileName());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray stored = ini.readAll();
        // Shows that this is the file the page wrote to; without it, the missing password below
        // could mean a wrong or empty file.
        QVERIFY(stored.contains("alice"));
        QVERIFY(!stored.contains("s3cret"));
        // Base64 would hide the password from the plain search while leaving it readable to
        // anyone, so that form is ruled out too.
        QVERIFY(!stored.contains(QByteArray("s3cret").toBase64()));

        // Loopback hosts never go through the application's proxy: name
        // another host, which the test proxy sends to the service.
        QNetworkAccessManager manager;
        // The manager gets no proxy of its own and so uses the application's. With an empty list,
        // a demand would be cancelled and the request would fail.
        DemandAnswerer answerer(&manager, {});
        QUrl url = service.url(QStringLiteral("/doc"));
        url.setHost(QStringLiteral("docs.lirunda.example"));
        QNetworkReply* reply = manager.get(QNetworkRequest(url));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("behind the proxy"));
        // No question was asked, so the saved password was used; the forwarded request counted
        // below shows that the proxy was not bypassed.
        QCOMPARE(answerer.demands, 0);
        QCOMPARE(proxy.forwardedCount(), 1);
        delete reply;
    }
};

LIRUNDA_TEST_MAIN(TestProxyAuth)
#include "tst_proxyauth.moc"
