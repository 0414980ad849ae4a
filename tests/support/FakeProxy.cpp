#include "FakeProxy.h"

#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

namespace {

const QByteArray challenge = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"test proxy\"\r\n"
                             "Content-Length: 0\r\n\r\n";
const QByteArray badGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A complete message at the start of a buffer: its head's lines and where
// its body starts and ends (Content-Length); end is -1 while incomplete.
struct Message
{
    QList<QByteArray> lines;
    int bodyStart = -1;
    int end = -1;
};

Message parseMessage(const QByteArray& buffer)
{
    Message message;
    const int head = buffer.indexOf("\r\n\r\n");
    if (head < 0)
        return message;
    message.lines = buffer.left(head).split('\n');
    int length = 0;
    for (const QByteArray& line : qAsConst(message.lines)) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = line.mid(colon + 1).trimmed().toInt();
    }
    message.bodyStart = head + 4;
    if (buffer.size() >= message.bodyStart + length)
        message.end = message.bodyStart + length;
    return message;
}

// The target of a request in absolute form, as the origin server expects it.
QByteArray originForm(const QByteArray& target)
{
    const int authority = target.indexOf("//");
    int start = authority < 0 ? 0 : authority + 2;
    while (start < target.size() && target.at(start) != '/' && target.at(start) != '?')
        ++start;
    const QByteArray rest = target.mid(start);
    return rest.startsWith('/') ? rest : '/' + rest;
}

// One client connection: requests are handled one after another.
class ProxyConnection : public QObject
{
public:
    ProxyConnection(FakeProxy* proxy, QTcpSocket* client)
        : QObject(client)
        , m_proxy(proxy)
        , m_client(client)
    {
        connect(client, &QTcpSocket::readyRead, this, [this] { process(); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

private:
    void process()
    {
        if (!m_client || !m_proxy)
            return;
        m_buffer += m_client->readAll();
        while (!m_upstream) {
            const Message message = parseMessage(m_buffer);
            if (message.end < 0)
                return;
            const QList<QByteArray> requestLine = message.lines.first().trimmed().split(' ');
            if (requestLine.size() < 3) {
                m_client->abort();
                return;
            }
            FakeRequest request;
            request.method = requestLine.at(0);
            request.target = requestLine.at(1);
            for (int i = 1; i < message.lines.size(); ++i) {
                const QByteArray line = message.lines.at(i).trimmed();
                const int colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
            }
            request.body = m_buffer.mid(message.bodyStart, message.end - message.bodyStart);
            m_buffer.remove(0, message.end);

            if (!m_proxy->admits(request)) {
                m_client->write(challenge);
                continue;
            }
            forward(request, requestLine.at(2));
        }
    }

    void forward(const FakeRequest& request, const QByteArray& version)
    {
        const QUrl target = QUrl::fromEncoded(request.target);
        if (target.scheme() != QLatin1String("http") || target.port() <= 0) {
            m_client->write(badGateway);
            m_client->disconnectFromHost();
            return;
        }
        QByteArray message = request.method + ' ' + originForm(request.target) + ' ' + version + "\r\n";
        for (const auto& field : request.headers) {
            if (!field.first.toLower().startsWith("proxy-"))
                message += field.first + ": " + field.second + "\r\n";
        }
        message += "\r\n" + request.body;

        m_upstream = new QTcpSocket(this);
        m_reply.clear();
        connect(m_upstream, &QTcpSocket::connected, this, [this, message] { m_upstream->write(message); });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { relay(false); });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] { relay(true); });
        connect(m_upstream, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                relay(true);
        });
        m_upstream->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(target.port()));
    }

    // Passes the target's answer on once it is complete (or the target hung up).
    void relay(bool closed)
    {
        if (!m_upstream || !m_client)
            return;
        m_reply += m_upstream->readAll();
        const int end = parseMessage(m_reply).end;
        if (end < 0 && !closed)
            return;
        QTcpSocket* upstream = m_upstream;
        m_upstream = nullptr;
        upstream->disconnect(this);
        upstream->abort();
        upstream->deleteLater();
        if (end < 0 || m_reply.isEmpty()) {
            m_client->write(m_reply.isEmpty() ? badGateway : m_reply);
            m_client->disconnectFromHost();
            return;
        }
        m_client->write(m_reply.left(end));
        if (!m_buffer.isEmpty())
            process();
    }

    QPointer<FakeProxy> m_proxy;
    QPointer<QTcpSocket> m_client;
    QTcpSocket* m_upstream = nullptr;
    QByteArray m_buffer;
    QByteArray m_reply;
};

} // namespace

FakeProxy::FakeProxy(QObject* parent)
    : QTcpServer(parent)
{
}

FakeProxy::~FakeProxy()
{
    close();
}

bool FakeProxy::start()
{
    return listen(QHostAddress::LocalHost);
}

QNetworkProxy FakeProxy::proxy() const
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), serverPort());
}

void FakeProxy::requireCredentials(const QString& user, const QString& password)
{
    m_expected = user.isEmpty() ? QByteArray() : "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

bool FakeProxy::admits(const FakeRequest& request)
{
    m_requests.append(request);
    if (!m_expected.isEmpty() && request.header("Proxy-Authorization") != m_expected) {
        ++m_challenges;
        return false;
    }
    ++m_forwarded;
    return true;
}

void FakeProxy::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new ProxyConnection(this, socket);
}
