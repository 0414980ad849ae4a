#ifndef LIRUNDA_NETWORK_SSLTHUMBPRINTCACHEREC_H
#define LIRUNDA_NETWORK_SSLTHUMBPRINTCACHEREC_H

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// The certificate thumbprint last seen for one host.
class SslThumbprintCacheRec : public QObject
{
public:
    SslThumbprintCacheRec(const QString& host, const QDateTime& time, const QByteArray& thumbprint);
    ~SslThumbprintCacheRec() override;

    QString host;          // lower case
    QDateTime time;        // local time of the last store
    QByteArray thumbprint; // SHA-1 of the DER certificate, 20 raw bytes
    bool isNew = true;
};

#endif
