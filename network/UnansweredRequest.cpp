#include "network/UnansweredRequest.h"

#include "network/MetaCopyingReply.h"

#include <QNetworkReply>

namespace unansweredRequest {

void leaveRepeatsToCaller(QNetworkRequest* request)
{
    request->setAttribute(repeatedByCallerAttribute, true);
}

bool isIdempotent(QNetworkAccessManager::Operation operation, const QNetworkRequest& request)
{
    switch (operation) {
    case QNetworkAccessManager::GetOperation:
    case QNetworkAccessManager::HeadOperation:
        return true;
    case QNetworkAccessManager::CustomOperation: {
        const QByteArray verb = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        return verb == "GET" || verb == "HEAD";
    }
    default:
        return false;
    }
}

bool isIdempotent(const QNetworkReply* reply)
{
    return isIdempotent(reply->operation(), reply->request());
}

bool maySendAgain(const QNetworkReply* reply, int sentAgain)
{
    return sentAgain < maxSendsAgain && reply && reply->error() == QNetworkReply::RemoteHostClosedError
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        && !qobject_cast<const MetaCopyingReply*>(reply) && isIdempotent(reply)
        && !reply->request().attribute(repeatedByCallerAttribute).toBool();
}

} // namespace unansweredRequest
