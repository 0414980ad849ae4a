#ifndef LIRUNDA_CORE_LOCALPEER_H
#define LIRUNDA_CORE_LOCALPEER_H

class QLocalSocket;

// Who is at the other end of a local socket.
class LocalPeer
{
public:
    // Whether the peer runs as this process's user; false when that cannot
    // be told.
    static bool isOwnUser(const QLocalSocket& socket);
};

#endif
