#ifndef LIRUNDA_NETWORK_UNANSWEREDREQUEST_H
#define LIRUNDA_NETWORK_UNANSWEREDREQUEST_H

class QNetworkReply;

// A request that failed without an exchange of its own.
//
// Qt queues the requests for one host until one of its connections there
// is free. When a TLS connection breaks while an answer comes over it (the
// server closes it before the body it announced is complete), Qt fails every
// request still waiting in that queue with the same error, "remote host
// closed", although none of them was sent. Such a request got no HTTP answer
// at all, and the reply that made it sends it again. A request that was
// sent and got no answer looks the same, but Qt has sent that one again
// already before giving up: another try changes little.
//
// Each broken answer fails the requests waiting at that moment, and a
// signed call makes two attempts, each of which may break: a request is
// sent again at most twice.
namespace unansweredRequest {

const int maxSendsAgain = 2;

// Whether a plain reply of Qt's ended that way, and its request, sent again
// `sentAgain` times so far, may go once more. Our own replies made of others
// (MetaCopyingReply) send again by themselves and never count.
bool maySendAgain(const QNetworkReply* reply, int sentAgain);

} // namespace unansweredRequest

#endif
