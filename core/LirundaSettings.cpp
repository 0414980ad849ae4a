/*
 * Keeps the program's preferences in a per-user INI file, in a group named after the program's
 * version, and the proxy password in the credential store instead. No QSettings object outlives a
 * call: getters and setters open one, enter the version group and use the shared key names, so
 * organisation and application names must be set before the first access. Changing the proxy or
 * the language saves the value first and then makes the application object read it back and apply
 * it. importSettings() fills a missing version group from an older one through the same setters,
 * so importing also applies what it copies.
 */
#include "core/LirundaSettings.h"

#include "core/LirundaApplication.h"
#include "platform/CredentialStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

namespace {

// Raising either number starts a new, empty group; settings saved under "2.4" would then be
// imported only if previousVersions() lists that name.
const int majorVersion = 2;
const int minorVersion = 4;

namespace key {
// These names are relative to a version group, so importSettings() can use them on an older group
// as well. Renaming one orphans the values already saved under it.
const QString logEnabled = QStringLiteral("Log/Enabled");
const QString logDebugOutput = QStringLiteral("Log/DebugOutput");
const QString proxyType = QStringLiteral("Proxy/type");
const QString proxyHost = QStringLiteral("Proxy/host");
const QString proxyPort = QStringLiteral("Proxy/port");
const QString proxyUser = QStringLiteral("Proxy/user");
const QString proxyPassword = QStringLiteral("Proxy/password");
const QString languageLocale = QStringLiteral("Language/locale");
const QString mainWindowGeometry = QStringLiteral("Main window/geometry");
const QString operationsPanelVisible = QStringLiteral("Main window/OperationsPanel/visible");
const QString showLeftSidePanel = QStringLiteral("Main window/Document/showLeftSidePanel");
const QString subTabNum = QStringLiteral("Main window/Document/subTabNum");
const QString pushedScaleButton = QStringLiteral("Main window/Document/pushedScaleButton");
const QString colorIsInverted = QStringLiteral("Main window/Document/colorIsInverted");
} // namespace key

// The store of the organisation and application, in the user scope, as the
// application names it at the time of the call.
class Store : public QSettings
{
public:
    Store()
        : QSettings(QSettings::IniFormat, QSettings::UserScope,
                    QCoreApplication::organizationName(), QCoreApplication::applicationName())
    {
    }
};

class VersionGroup : public Store
{
public:
    // With the group entered here, "Proxy/port" is stored as "2.4/Proxy/port".
    VersionGroup() { beginGroup(LirundaSettings::settingsPath()); }
};

QVariant readValue(const QString& name, const QVariant& fallback)
{
    return VersionGroup().value(name, fallback);
}

void writeValue(const QString& name, const QVariant& value)
{
    VersionGroup store;
    store.setValue(name, value);
    // Written out now instead of at some later moment, so a crash afterwards does not lose the
    // change.
    store.sync();
}

// Older files keep the password as Base64 of its UTF-8 bytes; what follows a
// zero byte is not part of it.
QString decodeStoredPassword(const QVariant& stored)
{
    // For example, "YWIAYw==" decodes to the bytes a, b, zero, c, and the password is "ab". A
    // missing value gives an empty password.
    QByteArray bytes = QByteArray::fromBase64(stored.toByteArray());
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

// The group must already be entered by the caller: proxy() passes the current version's,
// importSettings() the old one.
QNetworkProxy proxyFrom(const QSettings& group, const QString& password)
{
    QNetworkProxy proxy;
    // A missing type reads as 0, DefaultProxy, which updateApplicationProxy() turns into the
    // system's configuration.
    proxy.setType(static_cast<QNetworkProxy::ProxyType>(group.value(key::proxyType, 0).toInt()));
    proxy.setHostName(group.value(key::proxyHost).toString());
    // A port that does not fit reads as no port rather than wrapping into another.
    bool isNumber = false;
    const int port = group.value(key::proxyPort, 0).toInt(&isNumber);
    // 70000 gives port 0, where a bare cast would give 4464; text that is no number also gives 0.
    proxy.setPort(isNumber && port >= 0 && port <= 65535 ? static_cast<quint16>(port) : 0);
    proxy.setUser(group.value(key::proxyUser).toString());
    proxy.setPassword(password);
    return proxy;
}

// The system's configuration brings its own credentials; a direct
// connection needs none.
bool takesPassword(QNetworkProxy::ProxyType type)
{
    return type != QNetworkProxy::NoProxy && type != QNetworkProxy::DefaultProxy;
}

} // namespace

LirundaSettings::LirundaSettings(QObject* parent)
    : QObject(parent)
{
}

QString LirundaSettings::settingsPath()
{
    return QStringLiteral("%1.%2").arg(majorVersion).arg(minorVersion);
}

QString LirundaSettings::appDataPath()
{
    // The folder is derived from the INI file's path, so the file itself need not exist yet.
    return QFileInfo(Store().fileName()).absolutePath();
}

QString LirundaSettings::hashPassword(const QString& text)
{
    // The result is 32 lower-case hexadecimal digits, computed over the UTF-8 bytes.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString LirundaSettings::proxyPasswordKey()
{
    // The application compares this key with the one passwordAvailable reports, so both sides must
    // take it from here. It contains the version and changes along with it.
    return QStringLiteral("%1/Proxy/password").arg(settingsPath());
}

bool LirundaSettings::isEventLogEnabled() const
{
    return readValue(key::logEnabled, false).toBool();
}

void LirundaSettings::setEventLogEnabled(bool enabled)
{
    writeValue(key::logEnabled, enabled);
}

bool LirundaSettings::isDebugLogEnabled()
{
    return readValue(key::logDebugOutput, false).toBool();
}

void LirundaSettings::setDebugLogEnabled(bool enabled)
{
    writeValue(key::logDebugOutput, enabled);
}

// Although const, this can change stored data: a password found in the INI file is moved out on
// the first read. It is called again through updateApplicationProxy() when the credential store
// reports the password later.
QNetworkProxy LirundaSettings::proxy() const
{
    VersionGroup store;
    QString password;
    if (CredentialStore* credentials = CredentialStore::instance()) {
        // The store is asked only where a password can matter.
        if (takesPassword(static_cast<QNetworkProxy::ProxyType>(store.value(key::proxyType, 0).toInt())))
            password = credentials->readPassword(proxyPasswordKey());
        // The proxy type is not checked here, so a leftover password is moved even when the saved
        // type is a direct connection.
        if (password.isEmpty() && store.contains(key::proxyPassword)) {
            // An older file: the password moves to the credential store, or
            // for this session only where there is none; it leaves the INI
            // file either way.
            password = decodeStoredPassword(store.value(key::proxyPassword));
            if (!password.isEmpty())
                credentials->writePassword(proxyPasswordKey(), password);
            // Removed even when it decodes to nothing, so the move is not tried again on the next
            // read.
            store.remove(key::proxyPassword);
            store.sync();
        }
    }
    return proxyFrom(store, password);
}

void LirundaSettings::setProxy(const QNetworkProxy& proxy)
{
    {
        VersionGroup store;
        store.setValue(key::proxyType, static_cast<int>(proxy.type()));
        store.setValue(key::proxyHost, proxy.hostName());
        store.setValue(key::proxyPort, static_cast<int>(proxy.port()));
        store.setValue(key::proxyUser, proxy.user());
        // If it stayed, clearing the password would not last: proxy() would find the credential
        // store empty and take the old one from the INI file again.
        store.remove(key::proxyPassword);
        store.sync();
    }
    if (CredentialStore* credentials = CredentialStore::instance()) {
        if (proxy.password().isEmpty())
            credentials->removePassword(proxyPasswordKey());
        else
            credentials->writePassword(proxyPasswordKey(), proxy.password());
    }
    // Must come last, because it calls proxy(), which reads back both the INI values and the
    // password stored above.
    LirundaApplication::updateApplicationProxy();
}

QString LirundaSettings::language() const
{
    return readValue(key::languageLocale, QString()).toString();
}

void LirundaSettings::setLanguage(const QString& code)
{
    // Saved before the translators are reloaded, since installTranslators() asks language() for
    // the code. An empty code makes it use the first two letters of the system locale.
    writeValue(key::languageLocale, code);
    if (LirundaApplication* application = LirundaApplication::instance()) {
        application->removeTranslators();
        application->installTranslators();
    }
}

void LirundaSettings::setMainWindowGeometry(const QByteArray& geometry)
{
    writeValue(key::mainWindowGeometry, geometry);
}

bool LirundaSettings::operationsPanelIsVisible() const
{
    return readValue(key::operationsPanelVisible, false).toBool();
}

void LirundaSettings::setOperationsPanelIsVisible(bool visible)
{
    writeValue(key::operationsPanelVisible, visible);
}

bool LirundaSettings::leftSideDocPanelIsVisible() const
{
    return readValue(key::showLeftSidePanel, true).toBool();
}

void LirundaSettings::setLeftSideDocPanelIsVisible(bool visible)
{
    writeValue(key::showLeftSidePanel, visible);
}

int LirundaSettings::selectedDocSubTab() const
{
    return readValue(key::subTabNum, 1).toInt();
}

void LirundaSettings::setSelectedDocSubTab(int index)
{
    writeValue(key::subTabNum, index);
}

int LirundaSettings::pushedScaleButton() const
{
    return readValue(key::pushedScaleButton, 0).toInt();
}

void LirundaSettings::setPushedScaleButton(int button)
{
    writeValue(key::pushedScaleButton, button);
}

bool LirundaSettings::colorIsInverted() const
{
    return readValue(key::colorIsInverted, false).toBool();
}

void LirundaSettings::setColorIsInverted(bool inverted)
{
    writeValue(key::colorIsInverted, inverted);
}

QStringList LirundaSettings::previousVersions() const
{
    // importSettings() takes the first entry that exists in the file, so newer versions belong in
    // front.
    return { QStringLiteral("1.0") };
}

void LirundaSettings::importSettings()
{
    Store store;
    const QStringList groups = store.childGroups();
    // Any value saved under the current version blocks the import, so this has to run before other
    // code calls a setter.
    if (groups.contains(settingsPath(), Qt::CaseSensitive))
        return;

    QString previous;
    for (const QString& version : previousVersions()) {
        if (groups.contains(version, Qt::CaseSensitive)) {
            previous = version;
            break;
        }
    }
    if (previous.isEmpty())
        return;

    // This object stays in the old group while the setters below write to the current one through
    // objects of their own.
    store.beginGroup(previous);
    const QStringList subgroups = store.childGroups();

    if (subgroups.contains(QStringLiteral("Log")))
        setDebugLogEnabled(store.value(key::logDebugOutput, false).toBool());

    if (subgroups.contains(QStringLiteral("Proxy"))) {
        setProxy(proxyFrom(store, decodeStoredPassword(store.value(key::proxyPassword))));
        // The old group stays, but without the password in the clear: setProxy
        // gave it to the credential store, or kept it for this session where
        // the desktop has none.
        if (store.contains(key::proxyPassword)) {
            store.remove(key::proxyPassword);
            store.sync();
        }
    }

    if (subgroups.contains(QStringLiteral("Language")))
        setLanguage(store.value(key::languageLocale, QString()).toString());

    if (subgroups.contains(QStringLiteral("Main window"))) {
        // The fallbacks here match those of the getters, so a key missing from the old group
        // behaves as if it had never been set.
        setOperationsPanelIsVisible(store.value(key::operationsPanelVisible, false).toBool());
        setLeftSideDocPanelIsVisible(store.value(key::showLeftSidePanel, true).toBool());
        setSelectedDocSubTab(store.value(key::subTabNum, 1).toInt());
        setPushedScaleButton(store.value(key::pushedScaleButton, 0).toInt());
        setColorIsInverted(store.value(key::colorIsInverted, false).toBool());
        // Geometry has no such fallback; without this check an empty value would be saved.
        if (store.contains(key::mainWindowGeometry))
            setMainWindowGeometry(store.value(key::mainWindowGeometry).toByteArray());
    }
}
