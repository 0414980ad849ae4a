#ifndef LIRUNDA_CORE_CONSTANTS_H
#define LIRUNDA_CORE_CONSTANTS_H

// Names and values shared by the whole client: headers we send and read,
// our own directories, the internal pages, the service's plug-in types and
// the query items of the service's web API. Compare and build requests with
// these, never with the literals again.

#include <QByteArray>
#include <QDir>
#include <QString>

namespace rawHeaders {
inline const QByteArray userAgent = QByteArrayLiteral("User-Agent");
inline const QByteArray contentDisposition = QByteArrayLiteral("Content-Disposition");

namespace json {
inline const QByteArray name = QByteArrayLiteral("Accept");
inline const QByteArray value = QByteArrayLiteral("application/json,text/plain,text/javascript");
}
namespace redirection {
inline const QByteArray name = QByteArrayLiteral("X-Liru-Redirection-Required");
}
namespace clientSignature {
inline const QByteArray name = QByteArrayLiteral("X-Liru-Client-Signature");
}
namespace computerHash {
inline const QByteArray name = QByteArrayLiteral("X-Liru-Workstation-Hash");
}
namespace CloudSettings {
inline const QByteArray name = QByteArrayLiteral("X-Liru-Settings-Url");
}
namespace Sync {
inline const QByteArray name = QByteArrayLiteral("X-Liru-Synchronization");
inline const QByteArray allowed = QByteArrayLiteral("allowed");
inline const QByteArray disallowed = QByteArrayLiteral("disallowed");
}
// A response carrying this header with this value is cached in memory only.
namespace denySaveToDisk {
inline const QString name = QStringLiteral("cache-extension");
inline const QString value = QStringLiteral("no-save");
}
} // namespace rawHeaders

namespace defaultSettings {
inline const QString diskCacheDir = QStringLiteral("CacheDir");
inline const QString cookiesDir = diskCacheDir + QDir::separator() + QStringLiteral("Cookies");
inline const QString lirundaProtocol = QStringLiteral("lirunda");
inline const QString liruHost = QStringLiteral("localhost");
inline const QString liruLicense = QStringLiteral("/license");
inline const QString liruUserManual = QStringLiteral("/userManual");
inline const QString liruAbout = QStringLiteral("/about");
inline const QString liruAllSettings = QStringLiteral("/settings");
inline const QString liruProxySettings = QStringLiteral("/proxy");
inline const QString liruUserAcceptSsl = QStringLiteral("/user-accept-ssl");
inline const QString liruUserCancelSsl = QStringLiteral("/user-cancel-ssl");
} // namespace defaultSettings

namespace contentTypes {
inline const QByteArray documentPage = QByteArrayLiteral("application/x-lirunda-page");
inline const QByteArray document = QByteArrayLiteral("application/x-lirunda-document");
inline const QByteArray settings = QByteArrayLiteral("application/x-lirunda-settings");
inline const QByteArray aboutLirunda = QByteArrayLiteral("application/x-lirunda-about");
} // namespace contentTypes

namespace queryItems {
inline const QString dpi = QStringLiteral("dpi");
inline const QString width = QStringLiteral("width");
inline const QString height = QStringLiteral("height");
inline const QString colorMode = QStringLiteral("mono");
inline const QString searchString = QStringLiteral("query");
inline const QString documentUrl = QStringLiteral("documentUrl");
inline const QString justUrl = QStringLiteral("url");
inline const QString pagesRange = QStringLiteral("pageNumbers");
inline const QString customerHashIdentifier = QStringLiteral("customerHash");
namespace feedback {
inline const QString proxySettings = QStringLiteral("proxySettings");
inline const QString openedUrl = QStringLiteral("openedUrl");
}
} // namespace queryItems

inline const QString LiruUserAgent = QStringLiteral("Lirunda");

#endif
