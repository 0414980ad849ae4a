#include "network/HttpsNetworkRequestManager.h"

HttpsNetworkRequestManager::HttpsNetworkRequestManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

void HttpsNetworkRequestManager::removeSslThumbCache()
{
}
