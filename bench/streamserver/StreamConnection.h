#ifndef LIRUNDA_BENCH_STREAMCONNECTION_H
#define LIRUNDA_BENCH_STREAMCONNECTION_H

#include <QByteArray>
#include <QObject>

class QTcpSocket;
class StreamServer;

// One client of the stream server: reads a request, sends the head and then
// the body block by block, refilling the socket's write buffer only as the
// kernel takes it, then reads the next request on the same connection.
class StreamConnection : public QObject
{
    Q_OBJECT

public:
    StreamConnection(const StreamServer* server, QTcpSocket* socket);

private:
    void readRequests();
    void answer(const QByteArray& head);
    // Queues more of the body; false once all of it is queued.
    bool sendMore();

    const StreamServer* m_server;
    QTcpSocket* m_socket;
    QByteArray m_pending;
    qint64 m_left = 0;
    bool m_closeAfterBody = false;
};

#endif
