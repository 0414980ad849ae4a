// The settings store: defaults, the one-time import of the previous version,
// and the proxy password kept out of the INI file.
#include "InMemoryCredentialBackend.h"
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "platform/CredentialStore.h"

#include <QFile>
#include <QSettings>
#include <QTranslator>

namespace {

QString iniPath()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("KERVO"), QStringLiteral("Lirunda")).fileName();
}

// A fresh view of the file as it is on disk.
QSettings* rawFile()
{
    return new QSettings(iniPath(), QSettings::IniFormat);
}

void resetFile(const QMap<QString, QVariant>& values = {})
{
    {
        QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("KERVO"), QStringLiteral("Lirunda"));
        file.clear();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            file.setValue(it.key(), it.value());
        file.sync();
    }
    InMemoryCredentialBackend::entries().clear();
    testsupport::useMemoryCredentialStore();
}

QByteArray base64Password(const QString& password)
{
    return password.toUtf8().toBase64();
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    LirundaSettings* store() { return LirundaApplication::settings(); }

private slots:
    void init() { resetFile(); }

    void defaultsWithoutAFile()
    {
        QVERIFY(!QFile::exists(iniPath()));
        QCOMPARE(LirundaSettings::isDebugLogEnabled(), false);
        QCOMPARE(store()->isEventLogEnabled(), false);
        const QNetworkProxy proxy = store()->proxy();
        QCOMPARE(proxy.type(), QNetworkProxy::DefaultProxy);
        QCOMPARE(proxy.hostName(), QString());
        QCOMPARE(proxy.port(), quint16(0));
        QCOMPARE(proxy.user(), QString());
        QCOMPARE(proxy.password(), QString());
        QCOMPARE(store()->language(), QString());
        QCOMPARE(store()->operationsPanelIsVisible(), false);
        QCOMPARE(store()->leftSideDocPanelIsVisible(), true);
        QCOMPARE(store()->selectedDocSubTab(), 1);
        QCOMPARE(store()->pushedScaleButton(), 0);
        QCOMPARE(store()->colorIsInverted(), false);
        QCOMPARE(LirundaSettings::settingsPath(), QStringLiteral("2.4"));
        QCOMPARE(store()->previousVersions(), QStringList { QStringLiteral("1.0") });
        QCOMPARE(LirundaSettings::appDataPath(), QFileInfo(iniPath()).absolutePath());
    }

    void settersWriteBelowTheVersionGroup()
    {
        store()->setOperationsPanelIsVisible(true);
        store()->setLeftSideDocPanelIsVisible(false);
        store()->setSelectedDocSubTab(0);
        store()->setPushedScaleButton(2);
        store()->setColorIsInverted(true);
        store()->setEventLogEnabled(true);
        store()->setDebugLogEnabled(true);
        store()->setMainWindowGeometry("geometry");
        QScopedPointer<QSettings> file(rawFile());
        QCOMPARE(file->value("2.4/Main window/OperationsPanel/visible").toBool(), true);
        QCOMPARE(file->value("2.4/Main window/Document/showLeftSidePanel").toBool(), false);
        QCOMPARE(file->value("2.4/Main window/Document/subTabNum").toInt(), 0);
        QCOMPARE(file->value("2.4/Main window/Document/pushedScaleButton").toInt(), 2);
        QCOMPARE(file->value("2.4/Main window/Document/colorIsInverted").toBool(), true);
        QCOMPARE(file->value("2.4/Log/Enabled").toBool(), true);
        QCOMPARE(file->value("2.4/Log/DebugOutput").toBool(), true);
        QCOMPARE(file->value("2.4/Main window/geometry").toByteArray(), QByteArray("geometry"));
        QCOMPARE(store()->pushedScaleButton(), 2);
    }

    void importFromPreviousVersion_data()
    {
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<QVariantMap>("expected");   // keys below "2.4" that must hold these values
        QTest::addColumn<QStringList>("absent");     // keys below "2.4" that must not exist

        QTest::newRow("both versions present: nothing changes")
            << QVariantMap { { "1.0/Language/locale", "de" }, { "2.4/Main window/Document/subTabNum", 0 } }
            << QVariantMap { { "Main window/Document/subTabNum", 0 } }
            << QStringList { "Language/locale" };
        QTest::newRow("main window group copies all five, not the geometry")
            << QVariantMap { { "1.0/Language/locale", "en" }, { "1.0/Main window/OperationsPanel/visible", true } }
            << QVariantMap { { "Language/locale", "en" }, { "Main window/OperationsPanel/visible", true },
                             { "Main window/Document/showLeftSidePanel", true }, { "Main window/Document/subTabNum", 1 },
                             { "Main window/Document/pushedScaleButton", 0 }, { "Main window/Document/colorIsInverted", false } }
            << QStringList { "Main window/geometry", "Log/DebugOutput", "Log/Enabled", "Proxy/type" };
        QTest::newRow("geometry copied when present, states are not")
            << QVariantMap { { "1.0/Main window/geometry", QByteArray("g") }, { "1.0/Main window/state", QByteArray("s") } }
            << QVariantMap { { "Main window/geometry", QByteArray("g") } }
            << QStringList { "Main window/state" };
        QTest::newRow("log copies the debug output only")
            << QVariantMap { { "1.0/Log/DebugOutput", true }, { "1.0/Log/Enabled", true } }
            << QVariantMap { { "Log/DebugOutput", true } }
            << QStringList { "Log/Enabled" };
        QTest::newRow("proxy copied, password moved to the credential store")
            << QVariantMap { { "1.0/Proxy/type", 3 }, { "1.0/Proxy/host", "proxy.example" }, { "1.0/Proxy/port", 3128 },
                             { "1.0/Proxy/user", "ann" }, { "1.0/Proxy/password", base64Password("s3cr\u00e9t") } }
            << QVariantMap { { "Proxy/type", 3 }, { "Proxy/host", "proxy.example" }, { "Proxy/port", 3128 }, { "Proxy/user", "ann" } }
            << QStringList { "Proxy/password" };
    }

    void importFromPreviousVersion()
    {
        QFETCH(QVariantMap, before);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, absent);
        resetFile(before);
        store()->importSettings();
        QScopedPointer<QSettings> file(rawFile());
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            QCOMPARE(file->value("2.4/" + it.key()), it.value());
        for (const QString& key : absent)
            QVERIFY2(!file->contains("2.4/" + key), qPrintable(key));
        // Whatever was imported, no password stays in the clear anywhere.
        QVERIFY(!file->contains("1.0/Proxy/password"));
        if (before.contains("1.0/Proxy/password")) {
            QCOMPARE(InMemoryCredentialBackend::entries().value(LirundaSettings::proxyPasswordKey()), QString("s3cr\u00e9t"));
            QCOMPARE(store()->proxy().password(), QString("s3cr\u00e9t"));
        }
    }

    void importWithNothingToCopyRunsAgainNextTime()
    {
        resetFile({ { "1.0/Other/key", 1 } });
        store()->importSettings();
        QScopedPointer<QSettings> file(rawFile());
        QVERIFY(!file->childGroups().contains("2.4"));
        file->setValue("1.0/Language/locale", "en");
        file->sync();
        store()->importSettings();
        QCOMPARE(store()->language(), QStringLiteral("en"));
    }

    void passwordFromAnOlderFileMovesToTheCredentialStore()
    {
        // Base64 of the UTF-8 bytes; what follows a zero byte is not part of it.
        resetFile({ { "2.4/Proxy/type", 3 }, { "2.4/Proxy/password", QByteArray("pa\u00df\0rest", 8).toBase64() } });
        QCOMPARE(store()->proxy().password(), QString("pa\u00df"));
        QScopedPointer<QSettings> file(rawFile());
        QVERIFY(!file->contains("2.4/Proxy/password"));
        QCOMPARE(InMemoryCredentialBackend::entries().value(LirundaSettings::proxyPasswordKey()), QString("pa\u00df"));
    }

    // Where the desktop has no credential store, an old password is kept for
    // the session only, but it leaves the INI file all the same.
    void oldPasswordsLeaveTheFileWithoutACredentialStore_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("import");
        QTest::newRow("previous version's group, by the import") << "1.0" << true;
        QTest::newRow("this version's group, when read") << "2.4" << false;
    }

    void oldPasswordsLeaveTheFileWithoutACredentialStore()
    {
        QFETCH(QString, group);
        QFETCH(bool, import);
        resetFile({ { group + "/Proxy/type", 3 }, { group + "/Proxy/host", "proxy.example" },
                    { group + "/Proxy/password", base64Password("s3cr\u00e9t") } });
        CredentialStore::instance()->setBackend(std::make_unique<InMemoryCredentialBackend>(false));
        if (import)
            store()->importSettings();
        QCOMPARE(store()->proxy().password(), QString("s3cr\u00e9t"));

        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        QVERIFY2(!contents.contains("password"), contents.constData());
        QVERIFY(!contents.contains(base64Password("s3cr\u00e9t")));
        QVERIFY(InMemoryCredentialBackend::entries().isEmpty());
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // A port that does not fit 16 bits is not wrapped into another port.
    void importedPortsOutOfRangeAreRefused_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("port");
        QTest::newRow("in range") << QVariant(3128) << 3128;
        QTest::newRow("highest port") << QVariant(65535) << 65535;
        QTest::newRow("65536 is no port") << QVariant(65536) << 0;
        QTest::newRow("70000 is no port") << QVariant(70000) << 0;
        QTest::newRow("negative is no port") << QVariant(-5) << 0;
        QTest::newRow("text is no port") << QVariant("web") << 0;
    }

    void importedPortsOutOfRangeAreRefused()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, port);
        resetFile({ { "1.0/Proxy/type", 3 }, { "1.0/Proxy/host", "proxy.example" }, { "1.0/Proxy/port", stored } });
        store()->importSettings();
        QCOMPARE(int(store()->proxy().port()), port);
        QCOMPARE(QScopedPointer<QSettings>(rawFile())->value("2.4/Proxy/port").toInt(), port);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void passwordNeverReachesTheIniFile_data()
    {
        QTest::addColumn<bool>("storeAvailable");
        QTest::newRow("credential store present") << true;
        QTest::newRow("no credential store: session only") << false;
    }

    void passwordNeverReachesTheIniFile()
    {
        QFETCH(bool, storeAvailable);
        CredentialStore::instance()->setBackend(std::make_unique<InMemoryCredentialBackend>(storeAvailable));
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 3128, QStringLiteral("ann"), QStringLiteral("topsecret"));
        store()->setProxy(proxy);

        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        QVERIFY(!contents.contains("topsecret"));
        QVERIFY(!contents.contains(QByteArray("topsecret").toBase64()));
        QVERIFY(!contents.contains("password"));

        const QNetworkProxy back = store()->proxy();
        QCOMPARE(back.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(back.hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(back.port(), quint16(3128));
        QCOMPARE(back.user(), QStringLiteral("ann"));
        QCOMPARE(back.password(), QStringLiteral("topsecret"));
        QCOMPARE(CredentialStore::instance()->isPersistent(), storeAvailable);
        QCOMPARE(InMemoryCredentialBackend::entries().contains(LirundaSettings::proxyPasswordKey()), storeAvailable);

        // An empty password removes the entry.
        proxy.setPassword(QString());
        store()->setProxy(proxy);
        QCOMPARE(store()->proxy().password(), QString());
        QVERIFY(!InMemoryCredentialBackend::entries().contains(LirundaSettings::proxyPasswordKey()));
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void savingTheLanguageReinstallsTranslators()
    {
        // Even the same code again: the translators are installed anew, which
        // every widget sees as a language change.
        QWidget probe;
        int languageChanges = 0;
        struct Watcher : QObject
        {
            int* count;
            explicit Watcher(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::LanguageChange)
                    ++*count;
                return false;
            }
        } watcher(&languageChanges);
        probe.installEventFilter(&watcher);

        QVERIFY(testsupport::installTestTranslation(QStringLiteral("Lirunda_xx")));

        store()->setLanguage(QStringLiteral("xx"));
        QCoreApplication::processEvents();
        QTRY_VERIFY(languageChanges > 0);
        const int afterFirst = languageChanges;
        store()->setLanguage(QStringLiteral("xx"));
        QTRY_VERIFY(languageChanges > afterFirst);
        QCOMPARE(store()->language(), QStringLiteral("xx"));
        store()->setLanguage(QString());
        testsupport::removeTranslations();
    }
};

LIRUNDA_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
