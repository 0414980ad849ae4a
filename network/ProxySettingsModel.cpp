#include "network/ProxySettingsModel.h"

#include "core/LirundaSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

namespace {

const QString mozillaCaption = QStringLiteral("Mozilla");
const QString operaCaption = QStringLiteral("Opera");

// A port outside 1..65535 is no port: it would wrap into another one.
bool isPort(int number)
{
    return number >= 1 && number <= 65535;
}

// The first folder of the list that holds the given file; the first folder
// when none does (the source then finds nothing there).
QString firstHolding(const QStringList& folders, const QString& fileName)
{
    for (const QString& folder : folders) {
        if (QFileInfo::exists(folder + QLatin1Char('/') + fileName))
            return folder;
    }
    return folders.isEmpty() ? QString() : folders.first();
}

} // namespace

ProxySettingsModel::ProxySettingsModel(QObject* parent)
    : QAbstractListModel(parent)
{
    qRegisterMetaType<QNetworkProxy>();
    retranslate();
    renewProxyData();
}

void ProxySettingsModel::retranslate()
{
    m_placeholder.caption = tr("Choose from list...");
    if (!m_entries.isEmpty()) {
        m_entries.removeFirst();
        m_entries.prepend(m_placeholder);
    }
}

void ProxySettingsModel::renewProxyData()
{
    m_entries.clear();
    m_entries.append(m_placeholder);
    tryMozillaProxySettings();
    tryOperaProxySettings();
}

int ProxySettingsModel::rowCount(const QModelIndex& parent) const
{
    if (m_entries.isEmpty() || parent.isValid())
        return 0;
    return m_entries.size();
}

QVariant ProxySettingsModel::data(const QModelIndex& index, int role) const
{
    if (m_entries.isEmpty() || !index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return QVariant();
    const namedProxySettings& entry = m_entries.at(index.row());
    if (role == proxyRole)
        return index.row() == 0 ? QVariant() : QVariant::fromValue(entry.proxy);
    if (role == Qt::DisplayRole)
        return entry.caption;
    return QVariant();
}

QList<namedProxySettings> ProxySettingsModel::proxyList()
{
    QList<namedProxySettings> list;
    for (const namedProxySettings& entry : qAsConst(m_entries)) {
        if (entry.caption != m_placeholder.caption)
            list.append(entry);
    }
    return list;
}

void ProxySettingsModel::tryMozillaProxySettings()
{
    const QString directory = mozillaDirectory();
    if (directory.isEmpty() || !QFileInfo::exists(directory))
        return;
    const QString profilesFile = QStringLiteral("%1/profiles.ini").arg(directory);
    if (!QFileInfo::exists(profilesFile))
        return;

    QSettings profiles(profilesFile, QSettings::IniFormat);
    profiles.setIniCodec("UTF-8");
    const QStringList groups = profiles.childGroups();
    for (const QString& group : groups) {
        if (!group.startsWith(QLatin1String("Profile"), Qt::CaseInsensitive))
            continue;
        const QString pathKey = group + QStringLiteral("/Path");
        if (!profiles.contains(pathKey))
            continue;
        const QString path = profiles.value(pathKey).toString();
        // A profile kept outside the folder names itself by an absolute path.
        const QString profileDirectory = QDir::isAbsolutePath(path) ? path : QStringLiteral("%1/%2").arg(directory, path);

        namedProxySettings entry;
        entry.proxy = tryMozillaProfile(profileDirectory);
        entry.valid = entry.proxy.type() != QNetworkProxy::DefaultProxy;
        entry.caption = path.endsWith(QLatin1String(".default"), Qt::CaseInsensitive)
            ? mozillaCaption
            : QStringLiteral("%1 - %2").arg(mozillaCaption, group);
        m_entries.append(entry);
    }
}

QNetworkProxy ProxySettingsModel::tryMozillaProfile(QString profilePath)
{
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    int typePreference = -1;

    QFile file(QStringLiteral("%1/%2").arg(profilePath, QStringLiteral("prefs.js")));
    if (!file.exists())
        return proxy;

    // A port belongs to its own kind of proxy, not to one already chosen.
    const auto takePort = [this, &proxy](const QString& line, QNetworkProxy::ProxyType otherKind) {
        const int port = getMozillaProxyPort(line);
        if (proxy.type() != otherKind && isPort(port))
            proxy.setPort(static_cast<quint16>(port));
    };
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        while (!stream.atEnd()) {
            const QString line = stream.readLine();
            // The quotes keep "network.proxy.http" from matching its port's line.
            if (line.contains(QLatin1String("\"network.proxy.http\""))) {
                const QString host = getMozillaProxyHost(line);
                if (!host.isEmpty()) {
                    proxy.setType(QNetworkProxy::HttpProxy);
                    proxy.setHostName(host);
                }
            }
            if (line.contains(QLatin1String("\"network.proxy.http_port\"")))
                takePort(line, QNetworkProxy::Socks5Proxy);
            if (line.contains(QLatin1String("\"network.proxy.socks\""))) {
                const QString host = getMozillaProxyHost(line);
                if (!host.isEmpty() && proxy.type() != QNetworkProxy::HttpProxy) {
                    proxy.setType(QNetworkProxy::Socks5Proxy);
                    proxy.setHostName(host);
                }
            }
            if (line.contains(QLatin1String("\"network.proxy.socks_port\"")))
                takePort(line, QNetworkProxy::HttpProxy);
            if (line.contains(QLatin1String("\"network.proxy.type\"")))
                typePreference = getMozillaProxyPort(line);
        }
    }

    switch (typePreference) {
    case 1: // manual configuration
        return proxy;
    case 0: // direct connection
        return QNetworkProxy(QNetworkProxy::NoProxy);
    default: // the system's configuration, automatic or script-based
        proxy.setType(QNetworkProxy::DefaultProxy);
        return proxy;
    }
}

QString ProxySettingsModel::getMozillaProxyHost(QString line)
{
    const QStringList pieces = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (pieces.size() < 2)
        return QString();
    const QString value = pieces.at(1).trimmed();
    const int open = value.indexOf(QLatin1Char('"'));
    if (open < 0)
        return QString();
    const int close = value.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return QString();
    return value.mid(open + 1, close - open - 1);
}

int ProxySettingsModel::getMozillaProxyPort(QString line)
{
    const QStringList pieces = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (pieces.size() < 2)
        return -1;
    const QString value = pieces.at(1).trimmed();
    const int close = value.indexOf(QLatin1Char(')'));
    if (close < 0)
        return -1;
    bool ok = false;
    const int number = value.left(close).trimmed().toInt(&ok, 10);
    return ok ? number : -1;
}

void ProxySettingsModel::tryOperaProxySettings()
{
    const QString directory = operaDirectory();
    const QString preferencesFile = operaPreferencesFile();
    if (directory.isEmpty() || preferencesFile.isEmpty() || !QFileInfo::exists(preferencesFile))
        return;

    QSettings preferences(preferencesFile, QSettings::IniFormat);
    preferences.setIniCodec("UTF-8");
    preferences.beginGroup(QStringLiteral("Proxy"));
    const int useHttp = preferences.value(QStringLiteral("Use HTTP"), 0).toInt();
    const int useHttps = preferences.value(QStringLiteral("Use HTTPS"), 0).toInt();
    QString server;
    if (useHttp != 0)
        server = preferences.value(QStringLiteral("HTTP server")).toString();
    else if (useHttps != 0)
        server = preferences.value(QStringLiteral("HTTPS server")).toString();

    namedProxySettings entry;
    entry.caption = operaCaption;
    if (!server.isEmpty()) {
        const QStringList pieces = server.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        entry.proxy.setHostName(pieces.first());
        if (pieces.size() > 1) {
            bool ok = false;
            const int port = pieces.at(1).toInt(&ok, 10);
            if (ok && isPort(port))
                entry.proxy.setPort(static_cast<quint16>(port));
        }
        // An HTTPS server is still spoken to as an HTTP proxy.
        entry.proxy.setType(QNetworkProxy::HttpProxy);
        entry.valid = true;
    }
    m_entries.append(entry);
}

QString ProxySettingsModel::systemAppDataPath()
{
    QString path = LirundaSettings::appDataPath();
    const QString organization = QCoreApplication::organizationName();
    if (!organization.isEmpty())
        path.remove(organization, Qt::CaseSensitive);
    return path;
}

void ProxySettingsModel::tryIEProxySettings()
{
#ifdef Q_OS_WIN
    QSettings internet(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
                       QSettings::NativeFormat);
    const QStringList server = internet.value(QStringLiteral("ProxyServer")).toString().split(QLatin1Char(':'));
    namedProxySettings entry;
    entry.caption = QStringLiteral("Internet Explorer");
    entry.valid = true;
    entry.proxy.setType(internet.value(QStringLiteral("ProxyEnable"), 0).toInt() != 0 ? QNetworkProxy::HttpProxy
                                                                                        : QNetworkProxy::NoProxy);
    entry.proxy.setHostName(server.first());
    if (server.size() > 1)
        entry.proxy.setPort(static_cast<quint16>(server.at(1).toInt()));
    m_entries.append(entry);
#endif
}

// Linux keeps these in the user's home; other desktops have no location here.
QString ProxySettingsModel::mozillaDirectory()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString home = QDir::homePath();
    return firstHolding({ home + QStringLiteral("/.mozilla/firefox"),
                          home + QStringLiteral("/snap/firefox/common/.mozilla/firefox"),
                          home + QStringLiteral("/.var/app/org.mozilla.firefox/.mozilla/firefox") },
                        QStringLiteral("profiles.ini"));
#else
    return QString();
#endif
}

QString ProxySettingsModel::operaDirectory()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return firstHolding({ QDir::homePath() + QStringLiteral("/.opera"),
                          QDir::cleanPath(systemAppDataPath() + QStringLiteral("/opera")) },
                        QStringLiteral("operaprefs.ini"));
#else
    return QString();
#endif
}

QString ProxySettingsModel::operaPreferencesFile()
{
    const QString directory = operaDirectory();
    return directory.isEmpty() ? QString() : directory + QStringLiteral("/operaprefs.ini");
}
