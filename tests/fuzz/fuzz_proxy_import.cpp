// libFuzzer target for the readers of other browsers' proxy settings: the
// first byte chooses the file (a Mozilla profile's prefs.js, Mozilla's
// profiles.ini, Opera's preferences), the rest is its content. Built and run
// by scripts/fuzz.
#include "FuzzSandbox.h"

#include "network/ProxySettingsModel.h"

#include <cstdint>

namespace {

QString home;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzsandbox::setUp(argc, argv);
    home = QDir::homePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray content(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const QString mozilla = home + QStringLiteral("/.mozilla/firefox");
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    switch (data[0] % 3) {
    case 0:
        fuzzsandbox::writeFile(mozilla + QStringLiteral("/profiles.ini"), "[Profile0]\nPath=p.default\n");
        fuzzsandbox::writeFile(mozilla + QStringLiteral("/p.default/prefs.js"), content);
        break;
    case 1:
        fuzzsandbox::writeFile(mozilla + QStringLiteral("/profiles.ini"), content);
        fuzzsandbox::writeFile(mozilla + QStringLiteral("/p.default/prefs.js"),
                               "user_pref(\"network.proxy.http\", \"h\");\nuser_pref(\"network.proxy.type\", 1);\n");
        break;
    default:
        fuzzsandbox::writeFile(home + QStringLiteral("/.opera/operaprefs.ini"), content);
        break;
    }

    ProxySettingsModel model;
    const QList<namedProxySettings> entries = model.proxyList();
    fuzzsandbox::check(model.rowCount() == entries.size() + 1, "one row per entry behind the placeholder");
    for (int row = 0; row < model.rowCount(); ++row) {
        (void)model.data(model.index(row), Qt::DisplayRole);
        (void)model.data(model.index(row), ProxySettingsModel::proxyRole);
    }
    for (const namedProxySettings& entry : entries) {
        fuzzsandbox::check(!entry.valid || entry.proxy.type() != QNetworkProxy::DefaultProxy,
                           "an offered entry is a concrete configuration");
    }
    for (const QByteArray& line : content.split('\n')) {
        const QString text = QString::fromUtf8(line);
        (void)model.getMozillaProxyHost(text);
        (void)model.getMozillaProxyPort(text);
    }
    return 0;
}
