#include "core/ServiceConfiguration.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QWebSecurityOrigin>

#include <memory>

namespace {

const char* const configEnvironment = "LIRUNDA_SERVICE_CONFIG";
const char* const defaultPortal = "https://portal.lirunda.example";
const char* const defaultHelp = "http://help.lirunda.example/";

QString locateConfiguration()
{
    const QString fromEnvironment = qEnvironmentVariable(configEnvironment);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString nextToExecutable = QCoreApplication::applicationDirPath() + QStringLiteral("/service.ini");
        if (QFileInfo::exists(nextToExecutable))
            return nextToExecutable;
    }
    return QString();
}

QUrl withPath(QUrl url, const QString& path)
{
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// The port a web URL reaches; -1 for any other scheme.
int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url.port(443);
    if (scheme == QLatin1String("http"))
        return url.port(80);
    return -1;
}

// Scheme, host and explicit port; invalid for anything but a web origin.
QUrl originOf(const QUrl& url)
{
    const int port = effectivePort(url);
    if (!url.isValid() || url.host().isEmpty() || port < 0)
        return QUrl();
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host());
    origin.setPort(port);
    return origin;
}

// One entry of ExtraHosts: a full origin, or a bare host name on the
// portal's scheme and that scheme's default port. Anything more (a path,
// a query, a login) makes the entry unusable.
QUrl extraOrigin(const QString& entry, const QUrl& portal)
{
    const bool full = entry.contains(QLatin1String("://"));
    const QUrl url(full ? entry : portal.scheme() + QLatin1String("://") + entry, QUrl::StrictMode);
    const bool originOnly = (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery()
        && !url.hasFragment() && url.userInfo().isEmpty() && (full || url.port() == -1);
    return originOnly ? originOf(url) : QUrl();
}

} // namespace

ServiceConfiguration::ServiceConfiguration()
{
    load();
}

const ServiceConfiguration& ServiceConfiguration::instance()
{
    static ServiceConfiguration configuration;
    return configuration;
}

void ServiceConfiguration::reload()
{
    const_cast<ServiceConfiguration&>(instance()).load();
}

void ServiceConfiguration::load()
{
    m_sourcePath = locateConfiguration();
    std::unique_ptr<QSettings> file;
    if (!m_sourcePath.isEmpty()) {
        file = std::make_unique<QSettings>(m_sourcePath, QSettings::IniFormat);
        file->beginGroup(QStringLiteral("Service"));
    }
    auto setting = [&file](const char* key) { return file ? file->value(QLatin1String(key)) : QVariant(); };
    auto url = [&setting](const char* key, const QUrl& fallback) {
        const QUrl value = QUrl(setting(key).toString(), QUrl::StrictMode);
        return value.isValid() && !value.isRelative() ? value : fallback;
    };
    m_portal = url("PortalUrl", QUrl(QLatin1String(defaultPortal)));
    m_portal = withPath(m_portal, QString());
    m_help = url("HelpUrl", QUrl(QLatin1String(defaultHelp)));
    m_sync = url("SyncUrl", withPath(m_portal, QStringLiteral("/settings/update")));
    m_bookmarks = url("BookmarksUrl", withPath(m_portal, QStringLiteral("/bookmarks")));
    m_cart = url("CartUrl", withPath(m_portal, QStringLiteral("/cart")));
    m_updateInfo = url("UpdateInfoUrl", withPath(m_portal, QStringLiteral("/update/latest.ini")));
    m_signingKey = setting("SigningKey").toString().trimmed().toUtf8();

    m_origins.clear();
    const QUrl portalOrigin = originOf(m_portal);
    if (portalOrigin.isValid())
        m_origins.append(portalOrigin);
    // A comma-separated list reads back as a QStringList from QSettings.
    const QVariant hosts = setting("ExtraHosts");
    const QStringList list = hosts.type() == QVariant::StringList ? hosts.toStringList()
                                                                   : hosts.toString().split(QLatin1Char(','));
    for (const QString& entry : list) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QUrl origin = extraOrigin(trimmed, m_portal);
        if (origin.isValid())
            m_origins.append(origin);
        else
            qWarning("Service configuration: ExtraHosts entry \"%s\" is not an origin and is ignored", qPrintable(trimmed));
    }
}

QUrl ServiceConfiguration::homePageUrl() const
{
    return withPath(m_portal, QStringLiteral("/"));
}

QUrl ServiceConfiguration::portalPageUrl(const QString& path) const
{
    return withPath(m_portal, path);
}

bool ServiceConfiguration::isServiceOrigin(const QUrl& url) const
{
    const QUrl origin = originOf(url);
    return origin.isValid() && m_origins.contains(origin);
}

bool ServiceConfiguration::isServiceOrigin(const QWebSecurityOrigin& origin) const
{
    if (origin.host().isEmpty())
        return false;
    QUrl url;
    url.setScheme(origin.scheme());
    url.setHost(origin.host());
    if (origin.port() > 0)
        url.setPort(origin.port());
    return isServiceOrigin(url);
}

bool ServiceConfiguration::isPortalHost(const QUrl& url) const
{
    return url.isValid() && url.host().compare(m_portal.host(), Qt::CaseInsensitive) == 0;
}
