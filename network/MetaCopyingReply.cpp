#include "network/MetaCopyingReply.h"

void MetaCopyingReply::copyReplyMeta(const QNetworkReply* reply)
{
    setOperation(reply->operation());
    setRequest(reply->request());
    setUrl(reply->url());
    const QList<QNetworkReply::RawHeaderPair> headers = reply->rawHeaderPairs();
    for (const QNetworkReply::RawHeaderPair& header : headers)
        setRawHeader(header.first, header.second);
    for (QNetworkRequest::Attribute attribute :
         { QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute,
           QNetworkRequest::SourceIsFromCacheAttribute, QNetworkRequest::RedirectionTargetAttribute })
        setAttribute(attribute, reply->attribute(attribute));
    emit metaDataChanged();
}
