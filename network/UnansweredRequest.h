#ifndef LIRUNDA_NETWORK_UNANSWEREDREQUEST_H
#define LIRUNDA_NETWORK_UNANSWEREDREQUEST_H

#include <QNetworkAccessManager>
#include <QNetworkRequest>

class QNetworkReply;

// A request that failed without an exchange of its own.
//
// Qt queues the requests for one host until one of its connections there
// is free. When a TLS connection breaks while an answer comes over it (the
// server closes it before the body it announced is complete), Qt fails every
// request still waiting in that queue with the same error, "remote host
// closed", although none of them was sent. Such a request got no HTTP answer
// at all, and the reply that made it sends it again once.
//
// A request that was sent and got no answer looks the same from here, and
// the service may have acted on it. So only a request that changes nothing
// at the service (GET, HEAD) is sent again; a POST, PUT, DELETE or any
// other verb never is. Qt itself sends a request again on a connection that
// closed before its answer (up to three times per connection until an
// answer comes); that stays as Qt does it.
//
// One layer owns the repeats of a request: a caller that repeats failed
// requests itself (the jobs, the signing layer's second attempt) tags them
// with repeatedByCallerAttribute, and the replies beneath then send nothing
// again. Hops and repeats are made from a copy of the request, so the tag
// travels with it.
namespace unansweredRequest {

// Request tags of the network manager: User holds the redirection marker,
// User + 1 the page marker.
constexpr QNetworkRequest::Attribute repeatedByCallerAttribute =
    QNetworkRequest::Attribute(QNetworkRequest::User + 2);

const int maxSendsAgain = 1;

// The caller repeats this request itself when it fails.
void leaveRepeatsToCaller(QNetworkRequest* request);

// Whether a request goes out as GET or HEAD, the methods that change
// nothing at the service.
bool isIdempotent(QNetworkAccessManager::Operation operation, const QNetworkRequest& request);
bool isIdempotent(const QNetworkReply* reply);

// Whether a plain reply of Qt's ended that way, and its request, sent again
// `sentAgain` times so far, may go once more. Our own replies made of others
// (MetaCopyingReply) send again by themselves and never count.
bool maySendAgain(const QNetworkReply* reply, int sentAgain);

} // namespace unansweredRequest

#endif
