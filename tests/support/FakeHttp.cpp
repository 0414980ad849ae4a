#include "FakeHttp.h"

#include <QRandomGenerator>

QByteArray FakeRequest::header(const QByteArray& name) const
{
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return QByteArray();
}

bool FakeRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString FakeRequest::queryValue(const QString& name) const
{
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

FakeResponse FakeResponse::ok(const QByteArray& body, const QByteArray& contentType)
{
    FakeResponse response;
    response.body = body;
    if (!contentType.isEmpty())
        response.header("Content-Type", contentType);
    return response;
}

FakeResponse FakeResponse::json(const QByteArray& body)
{
    return ok(body, "application/json");
}

FakeResponse FakeResponse::withStatus(int status, const QByteArray& reason, const QByteArray& body)
{
    FakeResponse response;
    response.status = status;
    response.reason = reason;
    response.body = body;
    return response;
}

FakeResponse FakeResponse::redirect(const QByteArray& location, int status)
{
    FakeResponse response;
    response.status = status;
    response.header("Location", location);
    return response;
}

FakeResponse FakeResponse::dropped()
{
    FakeResponse response;
    response.drop = true;
    return response;
}

FakeResponse FakeResponse::closedUnanswered()
{
    FakeResponse response;
    response.closeUnanswered = true;
    return response;
}

FakeResponse& FakeResponse::header(const QByteArray& name, const QByteArray& value)
{
    headers.append(qMakePair(name, value));
    return *this;
}

FakeResponse& FakeResponse::setCookie(const QByteArray& cookie)
{
    return header("Set-Cookie", cookie);
}

FakeResponse& FakeResponse::delayed(int ms)
{
    delayMs = ms;
    return *this;
}

FakeResponse& FakeResponse::throttled(int bytesPerSecondValue)
{
    bytesPerSecond = bytesPerSecondValue;
    return *this;
}

FakeResponse& FakeResponse::heldBy(std::shared_ptr<FakeGate> gateValue)
{
    gate = std::move(gateValue);
    return *this;
}

FakeResponse& FakeResponse::pausedAt(int bytes, std::shared_ptr<FakeGate> gateValue)
{
    pauseBodyAt = bytes;
    restGate = std::move(gateValue);
    return *this;
}

FakeResponse& FakeResponse::cutAfter(int bytes)
{
    cutBodyAt = bytes;
    return *this;
}

void FakeGate::open()
{
    m_open = true;
    const QList<std::function<void()>> held = std::move(m_held);
    m_held.clear();
    for (const std::function<void()>& answer : held)
        answer();
}

void FakeGate::hold(std::function<void()> answer)
{
    if (m_open)
        answer();
    else
        m_held.append(std::move(answer));
}

QByteArray noiseBody(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}
