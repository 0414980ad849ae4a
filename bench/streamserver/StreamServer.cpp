#include "StreamServer.h"

#include "StreamConnection.h"

#include <QTcpSocket>

namespace {

const int blockBytes = 1024 * 1024;

// Deflated page content is close to random: a fixed xorshift sequence, the
// same in every run.
QByteArray makeBlock()
{
    QByteArray block(blockBytes, Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (int i = 0; i < blockBytes; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        block[i] = char(state);
    }
    return block;
}

} // namespace

StreamServer::StreamServer(qint64 bodySize, QObject* parent)
    : QTcpServer(parent)
    , m_bodySize(bodySize)
    , m_block(makeBlock())
{
}

void StreamServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new StreamConnection(this, socket);
}
