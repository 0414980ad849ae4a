// The single-instance channel of the application object: a later start
// hands its start documents to the running instance over a local socket in
// a folder only this user can reach, and ends.
#include "core/LirundaApplication.h"

#include "core/LocalPeer.h"
#include "core/NamedPipeMessage.h"
#include "core/PrivateRuntimeFolder.h"
#include "shell/MainWindow.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace {

const int connectTimeoutMs = 1000;
const int listenRetryMs = 2000;
// Two starts at the same moment: the one that finds the name taken goes back
// to connecting, this many times at most, and then runs by itself.
const int maxStartAttempts = 3;
// How long a start waits for another one that is deciding at this moment.
const int lockTimeoutMs = 5000;

QString lockPath(const QString& socketName)
{
    return socketName + QStringLiteral(".lock");
}

} // namespace

QString LirundaApplication::namedPipeCaption() const
{
    const QString name = organizationName() + QLatin1Char('_') + applicationName();
    const QString folder = PrivateRuntimeFolder::path(name);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

void LirundaApplication::writeNamedPipeMessage(QByteArray& message, UrlArray urls)
{
    message = NamedPipeMessage::write(urls);
}

QLocalSocket* LirundaApplication::connectToRunningInstance()
{
    const QString name = namedPipeCaption();
    if (name.isEmpty()) {
        qWarning("No folder of this user's own for the single-instance socket: running without it.");
        return nullptr;
    }
    // Connecting and listening are decided under a lock, so that of two
    // starts at the same moment one serves the name and the other hands over
    // to it. (Listening owner-only replaces a socket file instead of failing,
    // so without the lock both would serve, the later one taking the name.)
    QLockFile lock(lockPath(name));
    lock.tryLock(lockTimeoutMs);

    for (int attempt = 0; attempt < maxStartAttempts; ++attempt) {
        auto* socket = new QLocalSocket(this);
        socket->connectToServer(name, QIODevice::ReadWrite);
        if (socket->waitForConnected(connectTimeoutMs)) {
            if (LocalPeer::isOwnUser(*socket))
                return socket;
            qWarning("The single-instance socket is served by another user: running without it.");
            delete socket;
            return nullptr;
        }
        const QLocalSocket::LocalSocketError connectError = socket->error();
        delete socket;
        if (connectError == QLocalSocket::ConnectionRefusedError) {
            // A socket file that nobody serves: left behind by a crash.
            QLocalServer::removeServer(name);
        } else if (connectError != QLocalSocket::ServerNotFoundError) {
            // The name is there but nobody accepts in time: run without a server.
            return nullptr;
        }

        QAbstractSocket::SocketError listenError = QAbstractSocket::UnknownSocketError;
        if (listenNamedPipe(&listenError))
            return nullptr;
        if (listenError != QAbstractSocket::AddressInUseError) {
            QTimer::singleShot(listenRetryMs, this, SLOT(tryListenNamedPipe()));
            return nullptr;
        }
        // Another start took the name meanwhile: hand over to it.
    }
    return nullptr;
}

bool LirundaApplication::listenNamedPipe(QAbstractSocket::SocketError* error)
{
    m_localServer = new QLocalServer(this);
    m_localServer->setSocketOptions(QLocalServer::UserAccessOption);
    m_localServer->setMaxPendingConnections(maxIncomingConnections);
    if (!m_localServer->listen(namedPipeCaption())) {
        *error = m_localServer->serverError();
        delete m_localServer;
        m_localServer = nullptr;
        return false;
    }
    connect(m_localServer, SIGNAL(newConnection()), this, SLOT(acceptIncomingMessage()));
    return true;
}

void LirundaApplication::tryListenNamedPipe()
{
    if (m_localServer)
        return;
    const QString name = namedPipeCaption();
    QLockFile lock(lockPath(name));
    if (!name.isEmpty() && lock.tryLock(0)) {
        // A later start may serve the name by now; then this instance stays
        // without a server rather than taking the name from it. A local
        // connection settles at once: no waiting here.
        QLocalSocket probe;
        probe.connectToServer(name, QIODevice::ReadWrite);
        if (probe.state() != QLocalSocket::UnconnectedState) {
            probe.abort();
            return;
        }
        if (probe.error() == QLocalSocket::ConnectionRefusedError)
            QLocalServer::removeServer(name);
        QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
        if (listenNamedPipe(&error) || error == QAbstractSocket::AddressInUseError)
            return;
    }
    QTimer::singleShot(listenRetryMs, this, SLOT(tryListenNamedPipe()));
}

void LirundaApplication::acceptIncomingMessage()
{
    // The later start writes its message and disconnects. Collect it without
    // blocking the window, and read it once the writer is done or the time
    // is up. A few connections at a time, each up to one message's size.
    while (m_localServer && m_localServer->hasPendingConnections()) {
        QLocalSocket* socket = m_localServer->nextPendingConnection();
        if (m_incomingConnections >= maxIncomingConnections || !LocalPeer::isOwnUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_incomingConnections;
        auto buffer = std::make_shared<QByteArray>();
        auto finished = std::make_shared<bool>(false);

        // True once more arrived than a message may hold.
        auto take = [socket, buffer] {
            buffer->append(socket->read(NamedPipeMessage::maxBytes + 1 - buffer->size()));
            if (buffer->size() <= NamedPipeMessage::maxBytes)
                return false;
            buffer->truncate(NamedPipeMessage::maxBytes);
            return true;
        };
        // What fitted is opened; the rest is dropped.
        auto finish = [this, socket, buffer, finished, take] {
            if (*finished)
                return;
            *finished = true;
            --m_incomingConnections;
            const bool cut = take();
            socket->abort();
            socket->deleteLater();
            readNamedPipeMessage(*buffer, cut);
        };
        connect(socket, &QLocalSocket::readyRead, this, [finished, take, finish] {
            if (!*finished && take())
                finish();
        });
        connect(socket, &QLocalSocket::disconnected, this, finish);
        QTimer::singleShot(incomingMessageTimeoutMs, socket, finish);
        if (socket->state() != QLocalSocket::ConnectedState)
            finish();
    }
}

void LirundaApplication::readNamedPipeMessage(const QByteArray& message, bool cut)
{
    bool leftOut = cut;
    const QList<NamedPipeMessage::Record> records = NamedPipeMessage::read(message);
    for (const NamedPipeMessage::Record& record : records) {
        handleSecondProcessMessage(record.code, record.urls);
        leftOut = leftOut || record.urls.truncated;
    }
    if (leftOut)
        tellStartDocumentsLeftOut();
}

void LirundaApplication::handleSecondProcessMessage(unsigned short code, UrlArray urls)
{
    if (code == NamedPipeMessage::raiseWindowCode) {
        if (m_mainWindow) {
            m_mainWindow->activateWindow();
            m_mainWindow->raise();
        }
    } else if (code == NamedPipeMessage::urlListCode) {
        if (urls.isValid())
            emit incomingUrl(urls);
    }
}

void LirundaApplication::tellStartDocumentsLeftOut()
{
    const QString text = tr("Not all start documents were opened: at most %1 are opened at a time.")
                             .arg(NamedPipeMessage::maxUrls);
    if (!m_mainWindow) {
        qWarning("%s", qPrintable(text));
        return;
    }
    // One note at a time, however many lists were cut meanwhile.
    if (m_leftOutNote)
        return;
    m_leftOutNote = new QMessageBox(QMessageBox::Information, applicationName(), text, QMessageBox::Ok, m_mainWindow);
    m_leftOutNote->setObjectName(QStringLiteral("startDocumentsLeftOutMessage"));
    m_leftOutNote->setAttribute(Qt::WA_DeleteOnClose);
    m_leftOutNote->setModal(false);
    m_leftOutNote->show();
}
