#include "core/ServiceConfiguration.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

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

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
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

    m_extraHosts.clear();
    // A comma-separated list reads back as a QStringList from QSettings.
    const QVariant hosts = setting("ExtraHosts");
    const QStringList list = hosts.type() == QVariant::StringList ? hosts.toStringList()
                                                                   : hosts.toString().split(QLatin1Char(','));
    for (const QString& host : list) {
        const QString trimmed = host.trimmed().toLower();
        if (!trimmed.isEmpty())
            m_extraHosts.append(trimmed);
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
    if (!url.isValid())
        return false;
    if (m_extraHosts.contains(url.host().toLower()))
        return true;
    return url.scheme().compare(m_portal.scheme(), Qt::CaseInsensitive) == 0
        && url.host().compare(m_portal.host(), Qt::CaseInsensitive) == 0
        && effectivePort(url) == effectivePort(m_portal);
}

bool ServiceConfiguration::isServiceHost(const QString& host) const
{
    const QString lower = host.toLower();
    return !lower.isEmpty() && (lower == m_portal.host().toLower() || m_extraHosts.contains(lower));
}

bool ServiceConfiguration::isPortalHost(const QUrl& url) const
{
    return url.isValid() && url.host().compare(m_portal.host(), Qt::CaseInsensitive) == 0;
}
