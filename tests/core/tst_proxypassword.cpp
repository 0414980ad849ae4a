// The proxy password in the desktop's credential store: asked for only where
// a proxy takes one, once, and never waited for; a store that answers late is
// still the store.
#include "InMemoryCredentialBackend.h"
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "network/ProxySettingsWidget.h"
#include "platform/CredentialStore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>

#include <memory>

// Lets the enum travel through the test table as a QVariant for addColumn and QFETCH. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(QNetworkProxy::ProxyType)

namespace {

const QString storedPassword = QStringLiteral("pa55word");

// The proxy as an earlier session left it in the settings file; its
// password, if any, is in the credential store.
void proxyInTheFile(QNetworkProxy::ProxyType type)
{
    // Writes with a QSettings of its own and not through LirundaSettings, so the program finds a
    // proxy it has not saved itself in this run. No password goes into the file.
    QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("KERVO"), QStringLiteral("Lirunda"));
    file.clear();
    file.setValue(QStringLiteral("2.4/Proxy/type"), int(type));
    file.setValue(QStringLiteral("2.4/Proxy/host"), QStringLiteral("proxy.example"));
    file.setValue(QStringLiteral("2.4/Proxy/port"), 3128);
    file.setValue(QStringLiteral("2.4/Proxy/user"), QStringLiteral("ann"));
    // QSettings may put off writing; the file has to be complete before the program's side reads
    // it.
    file.sync();
}

// Found by its object name, and the callers use the result without a check, so the name must match
// the one the page gives the field.
QLineEdit* passwordField(ProxySettingsWidget& page)
{
    return page.findChild<QLineEdit*>(QStringLiteral("passwordLineEdit"));
}

} // namespace

class TestProxyPassword : public QObject
{
    Q_OBJECT

private:
    CredentialStore* store() { return CredentialStore::instance(); }

    // The store owns the backend. The returned pointer serves to count reads and release answers,
    // and must not be used once another backend is set.
    InMemoryCredentialBackend* useBackend(InMemoryCredentialBackend::Speed speed, bool available = true)
    {
        auto backend = std::make_unique<InMemoryCredentialBackend>(available, speed);
        InMemoryCredentialBackend* raw = backend.get();
        store()->setBackend(std::move(backend));
        return raw;
    }

private slots:
    void init()
    {
        // The entries are shared by all backends and outlive each of them, so a password from one
        // test would show up in the next. The application proxy is just as global, hence the line
        // below.
        InMemoryCredentialBackend::entries().clear();
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void cleanup() { testsupport::useMemoryCredentialStore(); }

    void askedOnlyWhereAProxyTakesAPassword_data()
    {
        // The column reads holds how often the store may be asked in total over two updates, not
        // for each.
        QTest::addColumn<QNetworkProxy::ProxyType>("type");
        QTest::addColumn<int>("reads");
        QTest::newRow("direct connection: not asked") << QNetworkProxy::NoProxy << 0;
        QTest::newRow("system configuration: not asked") << QNetworkProxy::DefaultProxy << 0;
        QTest::newRow("http proxy: asked once") << QNetworkProxy::HttpProxy << 1;
        QTest::newRow("socks proxy: asked once") << QNetworkProxy::Socks5Proxy << 1;
    }

    void askedOnlyWhereAProxyTakesAPassword()
    {
        QFETCH(QNetworkProxy::ProxyType, type);
        QFETCH(int, reads);
        InMemoryCredentialBackend* backend = useBackend(InMemoryCredentialBackend::Speed::AtOnce);
        InMemoryCredentialBackend::entries().insert(LirundaSettings::proxyPasswordKey(), storedPassword);
        proxyInTheFile(type);

        LirundaApplication::updateApplicationProxy();
        // The second update is the point: a password looked up again each time would show as two
        // reads.
        LirundaApplication::updateApplicationProxy();
        QCOMPARE(backend->readCount(), reads);
        if (reads > 0)
            QCOMPARE(QNetworkProxy::applicationProxy().password(), storedPassword);
    }

    void aPasswordTheStoreDoesNotHoldIsAskedForOnce()
    {
        InMemoryCredentialBackend* backend = useBackend(InMemoryCredentialBackend::Speed::AtOnce);
        proxyInTheFile(QNetworkProxy::HttpProxy);
        // Not finding a password has to be remembered like finding one. If an empty result simply
        // meant "not asked yet", each round would ask the store again and the count would reach
        // three.
        for (int i = 0; i < 3; ++i) {
            LirundaApplication::updateApplicationProxy();
            QCOMPARE(LirundaApplication::settings()->proxy().password(), QString());
        }
        QCOMPARE(backend->readCount(), 1);
        QVERIFY(store()->isPersistent());

        // A password saved later is known at once.
        QNetworkProxy proxy = LirundaApplication::settings()->proxy();
        proxy.setPassword(storedPassword);
        // Saving has to do two things: put the password into the store and replace the remembered
        // "none". The read count staying at 1 shows that the new value is not fetched back.
        LirundaApplication::settings()->setProxy(proxy);
        QCOMPARE(LirundaApplication::settings()->proxy().password(), storedPassword);
        QCOMPARE(InMemoryCredentialBackend::entries().value(LirundaSettings::proxyPasswordKey()), storedPassword);
        QCOMPARE(backend->readCount(), 1);
    }

    void aSlowStoreHoldsNothingUpAndStaysTheStore()
    {
        // The store has not answered yet (a keyring asking to be unlocked).
        InMemoryCredentialBackend* backend = useBackend(InMemoryCredentialBackend::Speed::WhenReleased);
        InMemoryCredentialBackend::entries().insert(LirundaSettings::proxyPasswordKey(), storedPassword);
        proxyInTheFile(QNetworkProxy::HttpProxy);
        QSignalSpy unavailable(store(), &CredentialStore::persistentStoreUnavailable);

        LirundaApplication::updateApplicationProxy();
        // The read is waiting in the backend, yet the call above has returned and the proxy is
        // already in use with its host and an empty password.
        QCOMPARE(backend->heldCount(), 1);
        QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("proxy.example"));
        QCOMPARE(QNetworkProxy::applicationProxy().password(), QString());
        QVERIFY(store()->isPersistent());
        ProxySettingsWidget page;
        QCOMPARE(passwordField(page)->text(), QString());

        // The answer applies the password and fills the open page.
        backend->release();
        QCOMPARE(QNetworkProxy::applicationProxy().password(), storedPassword);
        QCOMPARE(passwordField(page)->text(), storedPassword);
        // The field was filled by the store and not by the user, so the page must not offer this
        // as a change to save.
        QVERIFY(!page.isModified());
        QVERIFY(store()->isPersistent());
        // Being late is not being unavailable; a refusal here would have moved the password out of
        // the persistent store for the session.
        QCOMPARE(unavailable.count(), 0);

        // And what is saved later still goes to the store.
        QNetworkProxy proxy = LirundaApplication::settings()->proxy();
        proxy.setPassword(QStringLiteral("n3w"));
        LirundaApplication::settings()->setProxy(proxy);
        // The backend still answers only when told to, so the save is let through before the entry
        // is compared.
        backend->release();
        QCOMPARE(InMemoryCredentialBackend::entries().value(LirundaSettings::proxyPasswordKey()), QStringLiteral("n3w"));
        QCOMPARE(QNetworkProxy::applicationProxy().password(), QStringLiteral("n3w"));
        QVERIFY(store()->isPersistent());
    }

    void aPasswordTypedMeanwhileIsNotReplaced()
    {
        InMemoryCredentialBackend* backend = useBackend(InMemoryCredentialBackend::Speed::WhenReleased);
        InMemoryCredentialBackend::entries().insert(LirundaSettings::proxyPasswordKey(), storedPassword);
        proxyInTheFile(QNetworkProxy::HttpProxy);
        ProxySettingsWidget page;
        // Typed while the read is still waiting. The answer that release() brings may fill an
        // untouched field but must leave this one as it is.
        passwordField(page)->setText(QStringLiteral("typed"));
        backend->release();
        QCOMPARE(passwordField(page)->text(), QStringLiteral("typed"));
        QVERIFY(page.isModified());
    }

    void aLateRefusalIsToldToTheUser()
    {
        // This backend will refuse, but says so only when released. Until then the store cannot be
        // told from one that is slow.
        InMemoryCredentialBackend* backend = useBackend(InMemoryCredentialBackend::Speed::WhenReleased, false);
        // Without a proxy in the file the page opens with no password to fetch, so the one
        // submitted below is what brings the store into play.
        proxyInTheFile(QNetworkProxy::NoProxy);
        ProxySettingsWidget page;
        page.findChild<QCheckBox*>(QStringLiteral("detectSettingsCheckBox"))->setChecked(false);
        page.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128,
                                    QStringLiteral("ann"), storedPassword));
        page.submit();
        // Nothing has been refused yet, so telling the user now would be too early.
        QVERIFY(!page.findChild<QMessageBox*>(QStringLiteral("passwordKeptForSessionMessage")));

        backend->release();
        QVERIFY(!store()->isPersistent());
        // The notice is a child of the page and does not block: release() has returned while the
        // message is still there to be found.
        auto* notice = page.findChild<QMessageBox*>(QStringLiteral("passwordKeptForSessionMessage"));
        QVERIFY(notice);
        // The notice tells what happened to the password without showing it on the screen.
        QVERIFY(!notice->text().contains(storedPassword));
        // For this session it is still used.
        QCOMPARE(QNetworkProxy::applicationProxy().password(), storedPassword);
        QCOMPARE(LirundaApplication::settings()->proxy().password(), storedPassword);
    }
};

LIRUNDA_TEST_MAIN(TestProxyPassword)
#include "tst_proxypassword.moc"
