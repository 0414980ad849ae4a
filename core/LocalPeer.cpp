#include "core/LocalPeer.h"

#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

bool LocalPeer::isOwnUser(const QLocalSocket& socket)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return false;
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}
