#ifndef LIRUNDA_NETWORK_HTTPSNETWORKREQUESTMANAGER_H
#define LIRUNDA_NETWORK_HTTPSNETWORKREQUESTMANAGER_H

#include <QNetworkAccessManager>

// Base of the application's network manager: the factory of web-API replies
// and keeper of the hosts' certificate thumbprints.
class HttpsNetworkRequestManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit HttpsNetworkRequestManager(QObject* parent = nullptr);

    void removeSslThumbCache();
};

#endif
