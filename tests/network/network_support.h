#ifndef LIRUNDA_TESTS_NETWORK_SUPPORT_H
#define LIRUNDA_TESTS_NETWORK_SUPPORT_H

#include "FakeHttp.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QStringList>

class FakeService;
class NetworkAccessManagerEx;
class QNetworkReply;
class QWebView;
class WebApiProtocolReply;

namespace networktest {

// The application's one network manager, created on first use.
NetworkAccessManagerEx* manager();

// SHA-1 over the DER form of a test certificate ("server", "other", ...).
QByteArray thumbprintOf(const QString& certificateName);

// The client signature a service expects, worked out here from its parts:
// SHA-1 over thumbprint, key, the 4 time bytes and the URL text, then those
// time bytes, all in Base64. A malformed value, or one whose time is more
// than a minute away from now, does not match.
bool signatureMatches(const QByteArray& headerValue, const QByteArray& thumbprint, const QByteArray& key,
                      const QByteArray& urlText);
// The same for a request the fake https service received: the URL text is
// "https://" + Host + the raw path without trailing slashes.
bool requestSignatureMatches(const FakeRequest& request, const QByteArray& thumbprint, const QByteArray& key);
// The time bytes of a signature value, as seconds since 1970.
quint32 signatureTime(const QByteArray& headerValue);

// A service answer that insists on a valid signature for the given
// certificate: the response when it verifies with the test key, 401 otherwise.
FakeHandler requireSignature(const QByteArray& thumbprint, const FakeResponse& response);

// Records the signals of a web-API reply by name, in order.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    explicit SignalLog(WebApiProtocolReply* reply);
    QStringList names;
    QList<QNetworkReply*> finishedOriginals; // originalReply() at each finished()
    QByteArray bodyAtFinish;                 // read from originalReply() at the first finished()
    int count(const QString& name) const { return names.count(name); }
    // Only the signals that tell how the call ended.
    QStringList outcome() const;
};

// Web views: loads the URL and waits until the view reports the load done.
bool loadAndWait(QWebView& view, const QUrl& url);
// A left click in the middle of the first element that matches the CSS
// selector; false when there is none.
bool clickElement(QWebView& view, const QString& selector);
// The text of the view's main frame, as a user reads it.
QString pageText(QWebView& view);
// An http address on loopback where nothing listens.
QUrl refusedUrl(const QString& path = QStringLiteral("/"));

// Answers every message box that comes up with the given button and keeps
// what the boxes said.
class MessageBoxAnswer : public QObject
{
    Q_OBJECT

public:
    explicit MessageBoxAnswer(int button);
    QStringList titles;
    QStringList texts;

private:
    int m_button;
};

} // namespace networktest

Q_DECLARE_METATYPE(FakeResponse)

#endif
