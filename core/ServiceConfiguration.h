#ifndef LIRUNDA_CORE_SERVICECONFIGURATION_H
#define LIRUNDA_CORE_SERVICECONFIGURATION_H

#include <QByteArray>
#include <QString>
#include <QList>
#include <QUrl>

class QWebSecurityOrigin;

// The service's fixed addresses and the client's signing key, read from the
// deployment file: the file named by LIRUNDA_SERVICE_CONFIG, else service.ini
// next to the executable, else built-in defaults. Everything lives in the
// group [Service]:
//
//   PortalUrl      base of the portal (home page "/", cart, favourites, support)
//   HelpUrl        the help site
//   SyncUrl        where synchronised settings are posted
//   BookmarksUrl   bookmark service base
//   CartUrl        shopping-cart service base
//   UpdateInfoUrl  update information (INI text)
//   SigningKey     key of the client signature (never logged)
//   ExtraHosts     further origins of the service, comma separated: a full origin
//                  ("https://cdn.example:8443"), or a bare host name, which takes
//                  the portal's scheme and that scheme's default port
class ServiceConfiguration
{
public:
    static const ServiceConfiguration& instance();
    // Reads the deployment file again; for tests and the demo, which point
    // LIRUNDA_SERVICE_CONFIG at a fresh file before anything reads it.
    static void reload();

    // The path the configuration came from; empty for the built-in defaults.
    QString sourcePath() const { return m_sourcePath; }

    QUrl portalUrl() const { return m_portal; }
    QUrl homePageUrl() const;
    // A page of the portal's host, e.g. "/cart", "/favorites", "/support".
    QUrl portalPageUrl(const QString& path) const;
    QUrl helpSiteUrl() const { return m_help; }
    QUrl syncUrl() const { return m_sync; }
    QUrl bookmarksServiceUrl() const { return m_bookmarks; }
    QUrl cartServiceUrl() const { return m_cart; }
    QUrl updateInfoUrl() const { return m_updateInfo; }
    QByteArray signingKey() const { return m_signingKey; }
    // Scheme, host and explicit port of each origin of the service: the
    // portal's first, then the extra ones.
    QList<QUrl> serviceOrigins() const { return m_origins; }

    // Whether the URL's scheme, host and port are those of a service origin.
    bool isServiceOrigin(const QUrl& url) const;
    // The same for the origin of a web frame's document.
    bool isServiceOrigin(const QWebSecurityOrigin& origin) const;
    bool isPortalHost(const QUrl& url) const;

private:
    ServiceConfiguration();
    void load();

    QString m_sourcePath;
    QUrl m_portal;
    QUrl m_help;
    QUrl m_sync;
    QUrl m_bookmarks;
    QUrl m_cart;
    QUrl m_updateInfo;
    QByteArray m_signingKey;
    QList<QUrl> m_origins;
};

#endif
