#include "network/UnansweredRequest.h"

#include "network/MetaCopyingReply.h"

#include <QNetworkReply>

namespace unansweredRequest {

bool maySendAgain(const QNetworkReply* reply, int sentAgain)
{
    return sentAgain < maxSendsAgain && reply && reply->error() == QNetworkReply::RemoteHostClosedError
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        && !qobject_cast<const MetaCopyingReply*>(reply);
}

} // namespace unansweredRequest
