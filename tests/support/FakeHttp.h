#ifndef LIRUNDA_TESTS_FAKEHTTP_H
#define LIRUNDA_TESTS_FAKEHTTP_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

// Holds the answers given to it until the test opens it: an answer that
// comes exactly when the test wants it, not after a guessed time.
class FakeGate
{
public:
    void open();
    bool isOpen() const { return m_open; }
    // Runs the answer now when open, else once it opens.
    void hold(std::function<void()> answer);

private:
    bool m_open = false;
    QList<std::function<void()>> m_held;
};

// One request as the fake service received it.
struct FakeRequest
{
    QByteArray method;
    QByteArray target;   // as written on the request line (origin or absolute form)
    QString path;        // decoded path
    QByteArray rawPath;  // path as sent, percent-encoding intact
    QByteArray rawQuery; // query as sent, percent-encoding intact
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool secure = false;
    int connection = 0; // which connection it came on, counted from 1

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QString queryValue(const QString& name) const;
};

// What the fake service answers. Build with the helpers and chain the setters.
struct FakeResponse
{
    int status = 200;
    QByteArray reason; // empty: the usual phrase for the status
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;            // wait before answering
    int bytesPerSecond = 0;     // throttle the body (0: all at once)
    bool drop = false;          // reset the connection without an answer
    bool closeUnanswered = false; // close the connection in order without an answer
    bool dropAfterHeaders = false;
    bool noContentLength = false; // end the body by closing the connection
    // Announce the whole body's length, send only its first bytes, then
    // close the connection (< 0: the whole body).
    int cutBodyAt = -1;
    std::shared_ptr<FakeGate> gate; // answer only once it is open
    // Send the head and this many bytes of the body, the rest once restGate
    // opens (< 0: no pause).
    int pauseBodyAt = -1;
    std::shared_ptr<FakeGate> restGate;

    static FakeResponse ok(const QByteArray& body, const QByteArray& contentType = "text/html; charset=utf-8");
    static FakeResponse json(const QByteArray& body);
    static FakeResponse withStatus(int status, const QByteArray& reason = QByteArray(), const QByteArray& body = QByteArray());
    static FakeResponse redirect(const QByteArray& location, int status = 302);
    static FakeResponse dropped();
    // The request is read whole, then the connection is closed in order (a
    // TLS close, then the TCP one) without a byte of an answer: a service
    // that received the request and may have acted on it.
    static FakeResponse closedUnanswered();

    FakeResponse& header(const QByteArray& name, const QByteArray& value);
    FakeResponse& setCookie(const QByteArray& cookie);
    FakeResponse& delayed(int ms);
    FakeResponse& throttled(int bytesPerSecondValue);
    FakeResponse& heldBy(std::shared_ptr<FakeGate> gateValue);
    // The body breaks off after that many bytes and the server closes the
    // connection: the answer is shorter than its Content-Length.
    FakeResponse& cutAfter(int bytes);
    // The body stops after that many bytes until the gate opens: a response
    // still arriving for exactly as long as the test wants.
    FakeResponse& pausedAt(int bytes, std::shared_ptr<FakeGate> gateValue);
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

// A body of bytes that do not compress and differ per seed.
QByteArray noiseBody(int size, quint32 seed);

#endif
