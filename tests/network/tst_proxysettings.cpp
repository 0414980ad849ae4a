// The proxy page: what it shows of the stored proxy, what its controls
// describe, and what Save and Cancel do.
#include "InMemoryCredentialBackend.h"
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "network/ProxySettingsWidget.h"
#include "platform/CredentialStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QSpinBox>

namespace {

// Flattens a proxy into one line, because QCOMPARE prints both strings when they differ but has no
// text form for QNetworkProxy. An HTTP proxy at h.example:3128 with login alice/pw becomes "3
// h.example:3128 alice/pw", 3 being the enum value of HttpProxy. User and password go in through a
// single arg() call, so a "%5" inside the user name is not taken for the password's place.
QString proxyText(const QNetworkProxy& proxy)
{
    return QStringLiteral("%1 %2:%3 %4/%5")
        .arg(int(proxy.type()))
        .arg(proxy.hostName())
        .arg(proxy.port())
        .arg(proxy.user(), proxy.password());
}

// Builds the expected and the stored proxies alike. With the defaults, only the type carries
// meaning: empty host, port 0, no login. The port comes in as int and is narrowed to 16 bits, so
// values have to stay within 0 to 65535.
QNetworkProxy makeProxy(QNetworkProxy::ProxyType type, const QString& host = QString(), int port = 0,
                        const QString& user = QString(), const QString& password = QString())
{
    return QNetworkProxy(type, host, static_cast<quint16>(port), user, password);
}

// Looks a child widget up by object name and type, at any depth below the page. The result is not
// null: a missing name, or a name on a widget of another type, ends the whole test program through
// qFatal. Renaming a control in the page therefore has to be matched here.
template <typename T>
T* control(ProxySettingsWidget& page, const char* name)
{
    T* child = page.findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

// What the user does to enter a proxy: leave detection, then fill in.
void enter(ProxySettingsWidget& page, const QNetworkProxy& proxy)
{
    // A default proxy stands for detection itself, so the box is left alone for it. For the other
    // types the box is cleared before setProxy(), because leaving detection can fill the fields
    // with the system's proxy; in the opposite order that would overwrite what was just entered.
    if (proxy.type() != QNetworkProxy::DefaultProxy)
        control<QCheckBox>(page, "detectSettingsCheckBox")->setChecked(false);
    page.setProxy(proxy);
}

// Reads the raw bytes of the application's INI file from disk. The temporary QSettings object
// serves only to work out the path from the organization and application names. A file that cannot
// be opened gives an empty array.
QByteArray settingsFile()
{
    QFile file(QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                         QCoreApplication::applicationName())
                   .fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets an environment variable for one scope.
class ScopedEnvironment
{
public:
    // The members are initialised before the body runs, so the old value is captured before it is
    // replaced. A null array removes the variable, while an empty but non-null one goes through
    // qputenv.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Puts the earlier state back when the scope ends, also when a failed QVERIFY or QCOMPARE
    // returns early from the test.
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the callers pass string
    // literals.
    const char* m_name;
    // Kept apart from m_old because qgetenv() returns an empty array both for an unset variable
    // and for an empty one; without the flag the destructor could not tell which of the two to
    // restore.
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Each test stores a proxy in the application settings, builds a fresh page that picks it up,
// works the page's controls by object name and reads the outcome from page.proxy(), from the
// settings or from Qt's application-wide proxy. The page itself is not shown on screen. Settings,
// credential store and application proxy are shared by the whole process, so init() and cleanup()
// bring the first two back to a known state around every test and data row.
class TestProxySettings : public QObject
{
    Q_OBJECT

private slots:
    // Detection is the starting point of every row, so a test that stores nothing itself gets a
    // page with the detect box checked.
    void init() { LirundaApplication::settings()->setProxy(makeProxy(QNetworkProxy::DefaultProxy)); }
    // Undoes the backend swap made by passwordWithoutCredentialStore(), so that later tests find a
    // working store again.
    void cleanup() { testsupport::useMemoryCredentialStore(); }

    // The values of a row follow the order of the addColumn() calls and must match their types
    // exactly, which is why texts, flags and proxies cannot be reordered in one place only.
    // "described" is what page.proxy() should return, which is not the stored proxy in every row.
    void showsTheStoredProxy_data()
    {
        QTest::addColumn<QNetworkProxy>("stored");
        QTest::addColumn<bool>("detect");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("fieldsEnabled");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<QString>("passwordField");
        QTest::addColumn<QString>("described");
        QTest::addColumn<bool>("modified");
        QTest::newRow("system configuration: only the detect box")
            << makeProxy(QNetworkProxy::DefaultProxy) << true << "" << false << false << ""
            << proxyText(makeProxy(QNetworkProxy::DefaultProxy)) << false;
        QTest::newRow("HTTP proxy with login")
            << makeProxy(QNetworkProxy::HttpProxy, "h.example", 3128, "alice", "pw") << false << "Http proxy" << true
            << true << "pw" << proxyText(makeProxy(QNetworkProxy::HttpProxy, "h.example", 3128, "alice", "pw")) << false;
        QTest::newRow("SOCKS proxy without login")
            << makeProxy(QNetworkProxy::Socks5Proxy, "s.example", 1080) << false << "Socks5 proxy" << true << false << ""
            << proxyText(makeProxy(QNetworkProxy::Socks5Proxy, "s.example", 1080)) << false;
        QTest::newRow("direct connection disables host, port and login")
            << makeProxy(QNetworkProxy::NoProxy) << false << "Direct connection" << false << false << ""
            << proxyText(makeProxy(QNetworkProxy::NoProxy)) << false;
        // The list has no entry for a caching proxy, so nothing is selected and the page describes
        // the default type with the stored host and port. Stored type 4 against described type 0
        // makes the page count as modified before anybody touches it.
        QTest::newRow("a type the list does not offer")
            << makeProxy(QNetworkProxy::HttpCachingProxy, "c.example", 8080) << false << "" << true << false << ""
            << proxyText(makeProxy(QNetworkProxy::DefaultProxy, "c.example", 8080)) << true;
        // The login box follows the user name, which is empty here. The password still fills its
        // disabled field, but the described proxy omits it, so it differs from the stored one and
        // the page reports a modification.
        QTest::newRow("password without user name: login off, password left out")
            << makeProxy(QNetworkProxy::HttpProxy, "h.example", 3128, "", "pw") << false << "Http proxy" << true << false
            << "pw" << proxyText(makeProxy(QNetworkProxy::HttpProxy, "h.example", 3128)) << true;
    }

    void showsTheStoredProxy()
    {
        QFETCH(QNetworkProxy, stored);
        QFETCH(bool, detect);
        QFETCH(QString, type);
        QFETCH(bool, fieldsEnabled);
        QFETCH(bool, auth);
        QFETCH(QString, passwordField);
        QFETCH(QString, described);
        QFETCH(bool, modified);

        // Has to come before the page is built, since the page takes its first contents from the
        // settings during construction.
        LirundaApplication::settings()->setProxy(stored);
        ProxySettingsWidget page;
        QCOMPARE(control<QCheckBox>(page, "detectSettingsCheckBox")->isChecked(), detect);
        QCOMPARE(control<QComboBox>(page, "typeComboBox")->currentText(), type);
        QCOMPARE(control<QLineEdit>(page, "hostLineEdit")->isEnabled(), fieldsEnabled);
        QCOMPARE(control<QSpinBox>(page, "portSpinBox")->isEnabled(), fieldsEnabled);
        QCOMPARE(control<QCheckBox>(page, "authCheckBox")->isEnabled(), fieldsEnabled);
        QCOMPARE(control<QCheckBox>(page, "authCheckBox")->isChecked(), auth);
        // The password field follows the login box and not the type: for the SOCKS row the host
        // can be edited while the password cannot.
        QCOMPARE(control<QLineEdit>(page, "passwordLineEdit")->isEnabled(), auth);
        QCOMPARE(control<QLineEdit>(page, "passwordLineEdit")->text(), passwordField);
        QCOMPARE(control<QLineEdit>(page, "passwordLineEdit")->echoMode(), QLineEdit::Password);
        QCOMPARE(proxyText(page.proxy()), described);
        QCOMPARE(page.isModified(), modified);
        // Showing what is stored is no change to warn about.
        QVERIFY(control<QLabel>(page, "shouldRestarLabel")->isHidden());
        // isHidden() reads the widget's own hidden flag. isVisible() would be no use here, because
        // it is false for every child of a page that is not on screen.
        QVERIFY(control<QLabel>(page, "warningIcon")->isHidden());
    }

    // Walks one page through a chain of states, each step starting from the one before. The order
    // matters: the host and port typed at the start are expected to survive until the SOCKS step,
    // and the login is expected not to.
    void controlsDescribeTheProxy()
    {
        LirundaApplication::settings()->setProxy(makeProxy(QNetworkProxy::HttpProxy, "h.example", 3128, "alice", "pw"));
        ProxySettingsWidget page;
        auto* types = control<QComboBox>(page, "typeComboBox");
        auto* auth = control<QCheckBox>(page, "authCheckBox");

        // Without login the texts stay in their fields but out of the proxy.
        auth->setChecked(false);
        QCOMPARE(control<QLineEdit>(page, "loginLineEdit")->text(), QStringLiteral("alice"));
        // Clearing the box drops user and password from the description together: "3
        // h.example:3128 /" remains.
        QCOMPARE(proxyText(page.proxy()), proxyText(makeProxy(QNetworkProxy::HttpProxy, "h.example", 3128)));
        auth->setChecked(true);

        // Entries are picked by their visible English text. A text that is not in the list gives
        // index -1, which would clear the selection.
        types->setCurrentIndex(types->findText(QStringLiteral("Direct connection")));
        QVERIFY(!control<QLineEdit>(page, "hostLineEdit")->isEnabled());
        QVERIFY(!auth->isEnabled());
        // A direct connection clears the login box as well as disabling it. It was checked again
        // just before so that this change can be seen.
        QVERIFY(!auth->isChecked());
        QVERIFY(!control<QLineEdit>(page, "loginLineEdit")->isEnabled());
        types->setCurrentIndex(types->findText(QStringLiteral("Socks5 proxy")));
        QVERIFY(control<QLineEdit>(page, "hostLineEdit")->isEnabled());
        QVERIFY(auth->isEnabled());
        // Going back to a type with a host makes the login box available but does not check it
        // again, so the user has to ask for the login anew. Host and port come back unchanged.
        QVERIFY(!auth->isChecked());
        QCOMPARE(proxyText(page.proxy()), proxyText(makeProxy(QNetworkProxy::Socks5Proxy, "h.example", 3128)));

        // The detect box overrides every other control.
        control<QCheckBox>(page, "detectSettingsCheckBox")->setChecked(true);
        QVERIFY(!types->isEnabled());
        QVERIFY(control<QLineEdit>(page, "loginLineEdit")->isReadOnly());
        // With detection on, host, port and type are all left out of the description, even though
        // h.example and 3128 were in use a moment ago.
        QCOMPARE(proxyText(page.proxy()), proxyText(makeProxy(QNetworkProxy::DefaultProxy)));
    }

    // Tries one control at a time in both directions: away from the stored value, which must
    // signal, count as modified and warn, and back again, which must clear both states. That shows
    // the page compares with the stored proxy and does not merely remember that something was
    // touched.
    void everyChangeIsSignalledAndWarnedAbout()
    {
        LirundaApplication::settings()->setProxy(makeProxy(QNetworkProxy::HttpProxy, "h.example", 3128, "alice", "pw"));
        ProxySettingsWidget page;
        // Created after the page, so signals sent while the controls were first filled are not
        // counted.
        QSignalSpy changed(&page, &ProxySettingsWidget::changed);
        auto* warning = control<QLabel>(page, "shouldRestarLabel");
        // Every lambda takes true to leave the stored value and false to return to it. For the
        // type list, index 1 has to be the HTTP entry, and index 2 cannot be the direct
        // connection: that one clears the login box, and going back to 1 would leave the page
        // modified.
        const QList<std::function<void(bool)>> edits = {
            [&](bool away) { control<QLineEdit>(page, "hostLineEdit")->setText(away ? "x.example" : "h.example"); },
            [&](bool away) { control<QSpinBox>(page, "portSpinBox")->setValue(away ? 1 : 3128); },
            [&](bool away) { control<QLineEdit>(page, "loginLineEdit")->setText(away ? "bob" : "alice"); },
            [&](bool away) { control<QLineEdit>(page, "passwordLineEdit")->setText(away ? "other" : "pw"); },
            [&](bool away) { control<QCheckBox>(page, "authCheckBox")->setChecked(!away); },
            [&](bool away) { control<QComboBox>(page, "typeComboBox")->setCurrentIndex(away ? 2 : 1); },
        };
        for (int i = 0; i < edits.size(); ++i) {
            changed.clear();
            edits.at(i)(true);
            // Prints the index of the edit, as the lambdas have no names to show in a failure.
            QVERIFY2(!changed.isEmpty(), qPrintable(QString::number(i)));
            QVERIFY(page.isModified());
            QVERIFY(!warning->isHidden());
            // Restores the stored value, so the next edit again starts from an unmodified page and
            // its warning can only come from itself.
            edits.at(i)(false);
            QVERIFY(!page.isModified());
            QVERIFY(warning->isHidden());
        }
        // Detection is tried last and only in one direction, because no edit follows that would
        // need the stored state back.
        changed.clear();
        control<QCheckBox>(page, "detectSettingsCheckBox")->setChecked(true);
        QVERIFY(!changed.isEmpty());
        QVERIFY(!warning->isHidden());
        QVERIFY(!warning->text().isEmpty());
    }

    // The settings dialog's Cancel.
    void revertShowsTheStoredProxyAgain()
    {
        const QNetworkProxy stored = makeProxy(QNetworkProxy::HttpProxy, "h.example", 3128, "alice", "pw");
        LirundaApplication::settings()->setProxy(stored);
        ProxySettingsWidget page;
        control<QCheckBox>(page, "detectSettingsCheckBox")->setChecked(true);
        QVERIFY(page.isModified());
        page.revert();
        QVERIFY(!control<QCheckBox>(page, "detectSettingsCheckBox")->isChecked());
        QVERIFY(control<QCheckBox>(page, "authCheckBox")->isChecked());
        QCOMPARE(proxyText(page.proxy()), proxyText(stored));
        QVERIFY(!page.isModified());
        QVERIFY(control<QLabel>(page, "shouldRestarLabel")->isHidden());
    }

    // The rows cover a proxy with a password, one without, and detection. Only the first has a
    // password, the one looked for in the settings file.
    void submitStoresAndApplies_data()
    {
        QTest::addColumn<QNetworkProxy>("entered");
        QTest::newRow("SOCKS with login") << makeProxy(QNetworkProxy::Socks5Proxy, "s.example", 1080, "bob", "pa55word");
        QTest::newRow("HTTP without login") << makeProxy(QNetworkProxy::HttpProxy, "h.example", 3128);
        QTest::newRow("system configuration") << makeProxy(QNetworkProxy::DefaultProxy);
    }

    void submitStoresAndApplies()
    {
        QFETCH(QNetworkProxy, entered);
        // The stored proxy differs from every row in type or host, so the page is sure to be
        // modified after enter(). It also has a password of its own, which the rows without one
        // must get rid of.
        LirundaApplication::settings()->setProxy(makeProxy(QNetworkProxy::HttpProxy, "old.example", 1, "old", "oldpass"));
        ProxySettingsWidget page;
        enter(page, entered);
        QVERIFY(page.isModified());
        QVERIFY(page.submit());
        QVERIFY(!page.isModified());

        // Reads back through the settings, which have to join the stored fields with the password
        // from the credential store.
        QCOMPARE(proxyText(LirundaApplication::settings()->proxy()), proxyText(entered));
        // value() returns an empty string for a missing key, so for rows without a password it
        // makes no difference whether the entry was removed or emptied. The earlier password
        // remaining there would fail.
        QCOMPARE(InMemoryCredentialBackend::entries().value(LirundaSettings::proxyPasswordKey()), entered.password());
        QVERIFY(!settingsFile().contains("pa55word"));
        // The password must not be in the file in Base64 form either, where a search for the plain
        // text would miss it.
        QVERIFY(!settingsFile().contains(QByteArray("pa55word").toBase64()));
        // Detection is applied by switching Qt to the system configuration, a fixed proxy by
        // turning that off and setting the application proxy. Only in the second case is there an
        // application proxy to compare.
        if (entered.type() == QNetworkProxy::DefaultProxy) {
            QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());
        } else {
            QVERIFY(!QNetworkProxyFactory::usesSystemConfiguration());
            QCOMPARE(proxyText(QNetworkProxy::applicationProxy()), proxyText(entered));
        }

        // A second page has only the stored state to go by, so this shows that a later visit finds
        // the same proxy and nothing to save.
        ProxySettingsWidget reopened;
        QCOMPARE(proxyText(reopened.proxy()), proxyText(entered));
        QVERIFY(!reopened.isModified());
    }

    void passwordWithoutCredentialStore_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reportedStored");
        QTest::newRow("without a password nothing is lost") << "" << true;
        QTest::newRow("a password is kept for the session, and the user told") << "pa55word" << false;
    }

    // Saving with a credential store that does not keep the password. submit() then returns false
    // to report this, although the proxy as a whole is still taken over, so its result must not be
    // read as "nothing was saved".
    void passwordWithoutCredentialStore()
    {
        QFETCH(QString, password);
        QFETCH(bool, reportedStored);
        // The unique_ptr hands the backend over to the store. This backend stays in place until
        // cleanup() installs the usual one.
        CredentialStore::instance()->setBackend(std::make_unique<InMemoryCredentialBackend>(false));
        ProxySettingsWidget page;
        const QNetworkProxy entered = makeProxy(QNetworkProxy::HttpProxy, "h.example", 3128, "alice", password);
        enter(page, entered);
        QCOMPARE(page.submit(), reportedStored);

        // The notice is looked up as a child of the page right after submit() returns, so it has
        // to be a message box that stays open without blocking the call.
        auto* notice = page.findChild<QMessageBox*>(QStringLiteral("passwordKeptForSessionMessage"));
        QCOMPARE(notice != nullptr, !reportedStored);
        if (notice) {
            QVERIFY(notice->isVisible());
            // Checked only when there is a notice, that is, with a password: every text contains
            // the empty string, so the other row would fail here.
            QVERIFY(!notice->text().contains(password));
        }
        // Everything else is stored and applied; the password only for now.
        QCOMPARE(proxyText(LirundaApplication::settings()->proxy()), proxyText(entered));
        // The password reaches the running application even though it could not be kept, so
        // connections can log in until the program ends.
        QCOMPARE(QNetworkProxy::applicationProxy().password(), password);
        QVERIFY(!page.isModified());
        QVERIFY(!settingsFile().contains("pa55word"));
        QVERIFY(!settingsFile().contains(QByteArray("pa55word").toBase64()));
    }

    // Translating the page anew must not look like a user's edit: no signal, the same type
    // selected and the same fields enabled.
    void languageChangeKeepsTheChoiceQuietly()
    {
        LirundaApplication::settings()->setProxy(makeProxy(QNetworkProxy::Socks5Proxy, "s.example", 1080));
        ProxySettingsWidget page;
        auto* types = control<QComboBox>(page, "typeComboBox");
        // The direct connection disables the host field; switching detection on and off then
        // enables it again with that type still selected. This unusual pairing would be lost if
        // the language change worked out the enabled state afresh from the type.
        types->setCurrentIndex(types->findText(QStringLiteral("Direct connection")));
        control<QCheckBox>(page, "detectSettingsCheckBox")->setChecked(true);
        control<QCheckBox>(page, "detectSettingsCheckBox")->setChecked(false);
        QVERIFY(control<QLineEdit>(page, "hostLineEdit")->isEnabled()); // as detection left it
        // Started after the preparations above, which send signals themselves.
        QSignalSpy changed(&page, &ProxySettingsWidget::changed);

        QEvent languageChange(QEvent::LanguageChange);
        // sendEvent() delivers the event before it returns, so the next line can check at once.
        QApplication::sendEvent(&page, &languageChange);
        QVERIFY(changed.isEmpty());
        // Three entries as before: the translated names have to replace the old ones, not join
        // them.
        QCOMPARE(types->count(), 3);
        QCOMPARE(types->currentText(), QStringLiteral("Direct connection"));
        QVERIFY(control<QLineEdit>(page, "hostLineEdit")->isEnabled());
        QCOMPARE(control<QLabel>(page, "CaptionLabel")->text(), QStringLiteral("Proxy settings"));
        QVERIFY(control<QLabel>(page, "feedbackLabel")->text().contains(QLatin1String("<a href=\"%1\">contact us</a>")));

        // The type list still reports choices afterwards.
        types->setCurrentIndex(types->findText(QStringLiteral("Http proxy")));
        // Guards against signals that were held back during the language change and not let
        // through again.
        QVERIFY(!changed.isEmpty());
    }

    // The environment stands in for the system configuration. A null array means that the
    // variables are unset, for which the page should offer the direct connection.
    void leavingDetectionStartsFromTheSystemProxy_data()
    {
        QTest::addColumn<QByteArray>("environmentProxy");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the system names a proxy")
            << QByteArray("http://sys.example:3129") << proxyText(makeProxy(QNetworkProxy::HttpProxy, "sys.example", 3129));
        QTest::newRow("the system goes direct") << QByteArray() << proxyText(makeProxy(QNetworkProxy::NoProxy));
    }

    void leavingDetectionStartsFromTheSystemProxy()
    {
        QFETCH(QByteArray, environmentProxy);
        QFETCH(QString, shown);
        // Both variables get the same value, so the result does not depend on the scheme the page
        // asks about. They have to be set before detection is left and stay set until the end of
        // the test.
        const ScopedEnvironment https("https_proxy", environmentProxy);
        const ScopedEnvironment http("http_proxy", environmentProxy);
        // Unset in both rows, since an exemption list inherited from the caller's environment
        // could turn the expected proxy into a direct connection.
        const ScopedEnvironment noProxy("no_proxy", QByteArray());
        ProxySettingsWidget page;
        // Detection is on because init() stored the default proxy; without that, clearing the box
        // below would change nothing.
        QVERIFY(control<QCheckBox>(page, "detectSettingsCheckBox")->isChecked());
        control<QCheckBox>(page, "detectSettingsCheckBox")->setChecked(false);
        QCOMPARE(proxyText(page.proxy()), shown);
    }
};

// The .moc include that follows has to stay: a class with Q_OBJECT declared in a .cpp file gets
// its meta-object code, including the list of test slots, from there.
LIRUNDA_TEST_MAIN(TestProxySettings)
#include "tst_proxysettings.moc"
