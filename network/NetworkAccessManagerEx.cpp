#include "network/NetworkAccessManagerEx.h"

NetworkAccessManagerEx::NetworkAccessManagerEx(HardwareHash* hash, QObject* parent)
    : HttpsNetworkRequestManager(parent)
    , m_hash(hash)
{
}
