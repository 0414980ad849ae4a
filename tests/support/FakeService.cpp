#include "FakeService.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QRegularExpression patternFor(const QString& pattern)
{
    QString expression = QRegularExpression::escape(pattern);
    expression.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
    return QRegularExpression(QStringLiteral("\\A") + expression + QStringLiteral("\\z"));
}

// One client connection: parses requests one after another and writes the
// answers in order.
class FakeConnection : public QObject
{
public:
    FakeConnection(FakeService* service, QTcpSocket* socket, int number)
        : QObject(socket)
        , m_service(service)
        , m_socket(socket)
        , m_number(number)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { process(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void process()
    {
        if (!m_socket)
            return;
        m_buffer += m_socket->readAll();
        while (!m_busy) {
            const int end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            FakeRequest request;
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            if (requestLine.size() < 2) {
                m_socket->abort();
                return;
            }
            request.method = requestLine.at(0);
            request.target = requestLine.at(1);
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const int colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
            }
            const int length = request.header("Content-Length").toInt();
            if (m_buffer.size() < end + 4 + length)
                return;
            request.body = m_buffer.mid(end + 4, length);
            m_buffer.remove(0, end + 4 + length);

            QByteArray target = request.target;
            if (target.startsWith("http://") || target.startsWith("https://")) {
                const int pathStart = target.indexOf('/', target.indexOf("//") + 2);
                target = pathStart < 0 ? QByteArray("/") : target.mid(pathStart);
            }
            const int question = target.indexOf('?');
            request.rawPath = question < 0 ? target : target.left(question);
            request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
            request.path = QUrl::fromPercentEncoding(request.rawPath);
            request.query = QUrlQuery(QString::fromLatin1(request.rawQuery));
            request.secure = m_service->transport() == FakeService::Transport::Https;
            request.connection = m_number;

            m_busy = true;
            const FakeResponse response = m_service->answer(request);
            const QPointer<FakeConnection> self(this);
            const auto answer = [self, response, request] {
                if (!self)
                    return;
                if (response.delayMs > 0)
                    QTimer::singleShot(response.delayMs, self, [self, response, request] { self->respond(response, request); });
                else
                    self->respond(response, request);
            };
            if (response.gate)
                response.gate->hold(answer);
            else
                answer();
        }
    }

private:
    void respond(const FakeResponse& response, const FakeRequest& request)
    {
        if (!m_socket)
            return;
        if (response.drop) {
            m_socket->abort();
            return;
        }
        if (response.closeUnanswered) {
            m_socket->disconnectFromHost();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
        const bool cut = response.cutBodyAt >= 0 && response.cutBodyAt < response.body.size();
        bool close = response.noContentLength || response.dropAfterHeaders;
        for (const auto& field : response.headers) {
            head += field.first + ": " + field.second + "\r\n";
            if (field.first.compare("Connection", Qt::CaseInsensitive) == 0 && field.second.toLower() == "close")
                close = true;
        }
        const bool hasBody = request.method != "HEAD" && response.status != 204 && response.status != 304;
        if (!response.noContentLength)
            head += "Content-Length: " + QByteArray::number(hasBody ? response.body.size() : 0) + "\r\n";
        if (close)
            head += "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);
        if (response.dropAfterHeaders) {
            m_socket->flush();
            m_socket->abort();
            return;
        }
        m_pending = hasBody ? response.body : QByteArray();
        if (cut)
            m_pending.truncate(response.cutBodyAt);
        // A cut answer does not say that it ends the connection: it just ends.
        m_closeAfter = close || cut;
        if (response.restGate && response.pauseBodyAt >= 0 && response.pauseBodyAt < m_pending.size()) {
            m_socket->write(m_pending.left(response.pauseBodyAt));
            m_socket->flush();
            m_pending.remove(0, response.pauseBodyAt);
            const QPointer<FakeConnection> self(this);
            response.restGate->hold([self] {
                if (self && self->m_socket)
                    self->finish(self->m_pending);
            });
            return;
        }
        if (response.bytesPerSecond > 0)
            sendSlowly(qMax(1, response.bytesPerSecond / 10));
        else
            finish(m_pending);
    }

    void sendSlowly(int chunk)
    {
        if (!m_socket)
            return;
        if (m_pending.size() <= chunk) {
            finish(m_pending);
            return;
        }
        m_socket->write(m_pending.left(chunk));
        m_pending.remove(0, chunk);
        QTimer::singleShot(100, this, [this, chunk] { sendSlowly(chunk); });
    }

    void finish(const QByteArray& rest)
    {
        m_socket->write(rest);
        m_pending.clear();
        m_busy = false;
        if (m_closeAfter) {
            m_socket->disconnectFromHost();
            return;
        }
        if (!m_buffer.isEmpty())
            QTimer::singleShot(0, this, [this] { process(); });
    }

    QPointer<FakeService> m_service;
    QPointer<QTcpSocket> m_socket;
    int m_number;
    QByteArray m_buffer;
    QByteArray m_pending;
    bool m_busy = false;
    bool m_closeAfter = false;
};

} // namespace

FakeService::FakeService(Transport transport, QObject* parent)
    : QTcpServer(parent)
    , m_transport(transport)
{
}

FakeService::~FakeService()
{
    close();
}

bool FakeService::start(quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

void FakeService::useCertificate(const QString& name)
{
    m_certificateName = name;
}

QUrl FakeService::baseUrl() const
{
    QUrl base;
    base.setScheme(m_transport == Transport::Https ? QStringLiteral("https") : QStringLiteral("http"));
    base.setHost(QStringLiteral("127.0.0.1"));
    base.setPort(serverPort());
    base.setPath(QStringLiteral("/"));
    return base;
}

QUrl FakeService::url(const QString& pathAndQuery) const
{
    return baseUrl().resolved(QUrl(pathAndQuery));
}

void FakeService::route(const QByteArray& method, const QString& pattern, FakeHandler handler)
{
    m_routes.prepend(Route { method, patternFor(pattern), std::move(handler) });
}

void FakeService::route(const QString& pattern, FakeHandler handler)
{
    route(QByteArray(), pattern, std::move(handler));
}

void FakeService::route(const QString& pattern, const FakeResponse& response)
{
    route(QByteArray(), pattern, [response](const FakeRequest&) { return response; });
}

void FakeService::clearRoutes()
{
    m_routes.clear();
}

QList<FakeRequest> FakeService::requestsTo(const QString& path) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest& request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

FakeRequest FakeService::lastRequest() const
{
    return m_requests.isEmpty() ? FakeRequest() : m_requests.last();
}

FakeResponse FakeService::answer(FakeRequest& request)
{
    m_requests.append(request);
    emit requestArrived();
    for (const Route& candidate : qAsConst(m_routes)) {
        if (!candidate.method.isEmpty() && candidate.method != request.method)
            continue;
        if (candidate.pattern.match(request.path).hasMatch())
            return candidate.handler(request);
    }
    return FakeResponse::withStatus(404, QByteArray(), "not found");
}

void FakeService::incomingConnection(qintptr descriptor)
{
    ++m_connections;
    if (m_transport == Transport::Http) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        if (m_lowDelay)
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        new FakeConnection(this, socket, m_connections);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_lowDelay)
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString base = testsupport::certificatePath(m_certificateName);
    socket->setLocalCertificate(base + QStringLiteral(".pem"));
    QFile keyFile(base + QStringLiteral(".key"));
    keyFile.open(QIODevice::ReadOnly);
    socket->setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    new FakeConnection(this, socket, m_connections);
    socket->startServerEncryption();
}
