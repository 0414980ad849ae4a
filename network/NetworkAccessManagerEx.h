#ifndef LIRUNDA_NETWORK_NETWORKACCESSMANAGEREX_H
#define LIRUNDA_NETWORK_NETWORKACCESSMANAGEREX_H

#include "network/HttpsNetworkRequestManager.h"

class HardwareHash;

// The one network manager of the application.
class NetworkAccessManagerEx : public HttpsNetworkRequestManager
{
    Q_OBJECT

public:
    NetworkAccessManagerEx(HardwareHash* hash, QObject* parent = nullptr);

signals:
    void syncDataAppeared(bool isSyncEnabled, QByteArray data);
    void canCheckUpdates();

private:
    HardwareHash* m_hash;
};

#endif
