#include "network/SslThumbprintCacheRec.h"

SslThumbprintCacheRec::SslThumbprintCacheRec(const QString& host, const QDateTime& time, const QByteArray& thumbprint)
    : host(host)
    , time(time)
    , thumbprint(thumbprint)
{
}

SslThumbprintCacheRec::~SslThumbprintCacheRec() = default;
