#ifndef LIRUNDA_NETWORK_NAMEDPROXYSETTINGS_H
#define LIRUNDA_NETWORK_NAMEDPROXYSETTINGS_H

#include <QNetworkProxy>
#include <QString>

// One proxy configuration found in another browser's preferences. Only a
// valid entry holds something concrete enough to be applied.
struct namedProxySettings
{
    bool valid = false;
    QString caption;
    QNetworkProxy proxy;
};

#endif
