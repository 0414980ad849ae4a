// libFuzzer target for the reader of the deployment file: whatever it holds,
// every address comes out absolute and valid, and the home page of a web
// portal is a service origin. Built and run by scripts/fuzz.
#include "FuzzSandbox.h"

#include "core/ServiceConfiguration.h"

#include <cstdint>

namespace {

QString path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    path = fuzzsandbox::setUp(argc, argv) + QStringLiteral("/service.ini");
    qputenv("LIRUNDA_SERVICE_CONFIG", QFile::encodeName(path));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsandbox::writeFile(path, QByteArray(reinterpret_cast<const char*>(data), int(size)));
    ServiceConfiguration::reload();
    const ServiceConfiguration& configuration = ServiceConfiguration::instance();
    for (const QUrl& url : { configuration.portalUrl(), configuration.homePageUrl(), configuration.helpSiteUrl(),
                             configuration.syncUrl(), configuration.bookmarksServiceUrl(), configuration.cartServiceUrl(),
                             configuration.updateInfoUrl() }) {
        fuzzsandbox::check(url.isValid() && !url.isRelative(), "every address is absolute and valid");
        (void)configuration.isServiceOrigin(url);
        (void)configuration.isPortalHost(url);
    }
    const QUrl portal = configuration.portalUrl();
    const QString scheme = portal.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !portal.host().isEmpty())
        fuzzsandbox::check(configuration.isServiceOrigin(configuration.homePageUrl()), "the home page is on the service");
    (void)configuration.signingKey();
    return 0;
}
