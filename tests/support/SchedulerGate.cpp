/*
 * Relays between print clients and a scheduler's Unix socket, and holds back connections or a
 * document until it is released. start() opens the listening socket and an eventfd and then starts
 * a thread in run(), which owns the relayed connections and does their reading, writing and
 * closing. release() and the destructor set a flag and write to the eventfd, which ends the
 * thread's wait in poll(). No HTTP is parsed beyond finding the second request's head, after which
 * everything from that client counts as the document. When connections themselves are held,
 * clients meet a loopback TCP port with a full queue instead.
 */
#include "SchedulerGate.h"

#include "TestEnvironment.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <list>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// StopDocument: how much of a document passes before the gate stops taking
// it in.
const int passedDocumentBytes = 64 * 1024;
const QByteArray requestStart = "POST /";
const QByteArray headEnd = "\r\n\r\n";
// A document is sent in chunks; this ends the last one.
const QByteArray lastChunk = "\r\n0\r\n\r\n";

// False when the name leaves no room for the terminating zero, which the memset supplies. The
// length is that of the encoded bytes, not of the QString.
bool socketAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray name = QFile::encodeName(path);
    if (size_t(name.size()) >= sizeof(address->sun_path))
        return false;
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, name.constData(), size_t(name.size()));
    return true;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The longest end of data that could begin a request start.
int possibleStartAtEnd(const QByteArray& data)
{
    // Tries the longest piece first: data ending in "POST" gives 4, in "PO" 2. A complete match is
    // left to the caller's indexOf(), hence the size less one.
    for (int length = qMin(requestStart.size() - 1, data.size()); length > 0; --length) {
        if (data.endsWith(requestStart.left(length)))
            return length;
    }
    return 0;
}

// One connection of a client, passed on to the scheduler.
struct Link
{
    int client = -1;
    int scheduler = -1;
    // Bytes waiting for a side to take them. While one of these is not empty, run() asks poll()
    // for writability of that side.
    QByteArray toScheduler;
    QByteArray toClient;
    // The client's bytes not yet known to come before the document.
    QByteArray scan;
    // The three flags are set in this order and not reset, so a connection moves from its first
    // request to the second head and on to the document.
    bool firstRequestSeen = false;
    bool inSecondHead = false;
    bool inDocument = false;
    // The document kept from the scheduler, and how much of it came.
    QByteArray held;
    // Counted in StopDocument mode only, including the bytes that are held.
    qint64 documentBytes = 0;
    // A stopped client is not polled for input. Its data piles up in the socket until its own
    // writes block, which is how the sending comes to a halt.
    bool stopped = false;
    bool broken = false;

    // Sends what can be sent now; false when a side went away.
    bool flush()
    {
        for (auto side : { std::make_pair(scheduler, &toScheduler), std::make_pair(client, &toClient) }) {
            QByteArray& pending = *side.second;
            while (!pending.isEmpty()) {
                // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE
                // could end the whole test process.
                const ssize_t written = ::send(side.first, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                if (written <= 0)
                    return false;
                // A send may take only a part, so just that part is dropped. On EAGAIN the rest
                // waits for the next POLLOUT.
                pending.remove(0, int(written));
            }
        }
        return true;
    }
};

} // namespace

SchedulerGate::SchedulerGate(const QString& schedulerSocket, Mode mode, const QString& path)
    : m_schedulerSocket(schedulerSocket)
    , m_path(path)
    , m_mode(mode)
{
    // Gates in one process get different paths: gate-1.sock, gate-2.sock and so on. A path given
    // by the caller uses up no number.
    static std::atomic<int> made { 0 };
    if (m_path.isEmpty())
        m_path = testsupport::sandboxPath() + QStringLiteral("/gate-%1.sock").arg(++made);
}

// The flag is set before the wakeup, or the thread could return to poll() without seeing it. The
// join comes before the closing because the thread polls the listener and the eventfd until it
// ends. After a failed start() there is no thread, and only what was opened is closed.
SchedulerGate::~SchedulerGate()
{
    if (m_thread) {
        m_quit = true;
        wake();
        m_thread->join();
    }
    for (int fd : m_fillers)
        ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_wakeup >= 0)
        ::close(m_wakeup);
    QFile::remove(m_path);
}

bool SchedulerGate::start(QString* error)
{
    if (m_mode == Mode::HoldConnections)
        return startHolding(error);
    sockaddr_un address {};
    if (!socketAddress(m_path, &address)) {
        *error = QStringLiteral("the gate's socket path is too long");
        return false;
    }
    // bind() fails on a path that exists, even when no socket listens there any more.
    QFile::remove(m_path);
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    m_wakeup = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_listener < 0 || m_wakeup < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(m_listener, 16) != 0) {
        *error = QStringLiteral("the gate cannot listen: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Started last, when the socket is listening already: a client may connect as soon as start()
    // returns, and the queue keeps it until the thread accepts.
    m_thread.reset(new std::thread([this] { run(); }));
    return true;
}

// A queue of one connection (listen's backlog 1 holds two) that the gate
// fills itself: a further connection's first packet is dropped and the
// connection stays in the making until the gate takes what waits.
bool SchedulerGate::startHolding(QString* error)
{
    // The port is left at 0 for the kernel to choose. getsockname() writes the chosen one into the
    // same structure, which the filling connections below then use.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    m_wakeup = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_listener < 0 || m_wakeup < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::listen(m_listener, 1) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = QStringLiteral("the gate cannot listen: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_path = QStringLiteral("127.0.0.1:%1").arg(m_port);
    // The kernel completes these connections without an accept(), so the blocking connect()
    // returns though no thread runs yet. They stay open until the destructor.
    for (int i = 0; i < 2; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler < 0 || ::connect(filler, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            *error = QStringLiteral("the gate cannot fill its queue: ") + QString::fromLocal8Bit(std::strerror(errno));
            if (filler >= 0)
                ::close(filler);
            return false;
        }
        m_fillers.push_back(filler);
    }
    m_thread.reset(new std::thread([this] { run(); }));
    return true;
}

int SchedulerGate::connectionsBeingMade() const
{
    // Lines of /proc/net/tcp: "sl local rem st ...", addresses as HEX:PORT;
    // 02 is a connection in the making (SYN sent).
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (m_port == 0 || !table.open(QIODevice::ReadOnly))
        return 0;
    // The table writes ports as four upper case hex digits: 8080 is looked for as ":1F90".
    const QByteArray remote = ':' + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The size check skips the empty last line, and the heading line has "st" where the state
        // would be. Only the remote port is compared, so connections from any process in this
        // network namespace count.
        if (fields.size() > 3 && fields.at(2).endsWith(remote) && fields.at(3) == "02")
            ++count;
    }
    return count;
}

// Call it after start(), when the eventfd exists to end the wait. A release is final: nothing sets
// the gate back to holding.
void SchedulerGate::release()
{
    m_released = true;
    wake();
}

void SchedulerGate::wake()
{
    // An eventfd takes writes of eight bytes and adds them to its counter, which keeps the
    // descriptor readable until run() reads it.
    const quint64 one = 1;
    if (m_wakeup >= 0)
        (void)::write(m_wakeup, &one, sizeof(one));
}

void SchedulerGate::run()
{
    std::list<Link> links;
    // Clients accepted but neither read from nor answered. They stay so after a release too, until
    // the thread ends.
    std::vector<int> stalled;
    bool releasedSeen = false;
    int fillersTaken = 0;

    auto forward = [](Link& link, const QByteArray& data) { link.toScheduler += data; };
    auto takeDocument = [&](Link& link, const QByteArray& data) {
        if (releasedSeen || m_mode == Mode::Pass || m_mode == Mode::Stall) {
            forward(link, data);
            return;
        }
        // The client is still read to the end in this mode, so it sends its whole document and
        // then waits for a response. Holding is reported once the final chunk has come.
        if (m_mode == Mode::HoldDocument) {
            link.held += data;
            if (link.held.endsWith(lastChunk))
                m_holding = true;
            return;
        }
        // With 60 KiB counted and 10 KiB arriving, 4 KiB pass and 6 KiB are held; the count
        // becomes 70 KiB and the client is stopped.
        const int passing = int(qBound<qint64>(0, passedDocumentBytes - link.documentBytes, data.size()));
        forward(link, data.left(passing));
        link.held += data.mid(passing);
        link.documentBytes += data.size();
        if (link.documentBytes >= passedDocumentBytes) {
            link.stopped = true;
            m_holding = true;
        }
    };
    // The client's bytes: passed on at once, up to the head of its second
    // request; what follows that head is the document.
    auto takeFromClient = [&](Link& link, const QByteArray& data) {
        if (link.inDocument) {
            takeDocument(link, data);
            return;
        }
        // Data arrives in arbitrary pieces, so what could not be judged last time is put in front
        // of the new bytes.
        link.scan += data;
        for (;;) {
            if (!link.inSecondHead) {
                const int start = link.scan.indexOf(requestStart);
                if (start < 0) {
                    // A tail such as "PO" may be the beginning of the next request, so it waits
                    // for more; everything before it goes on.
                    const int keep = possibleStartAtEnd(link.scan);
                    forward(link, link.scan.left(link.scan.size() - keep));
                    link.scan = link.scan.right(keep);
                    return;
                }
                if (!link.firstRequestSeen) {
                    link.firstRequestSeen = true;
                    // Passing the first request's start along and removing it lets the next search
                    // find the second request.
                    forward(link, link.scan.left(start + requestStart.size()));
                    link.scan.remove(0, start + requestStart.size());
                    continue;
                }
                forward(link, link.scan.left(start));
                link.scan.remove(0, start);
                link.inSecondHead = true;
            }
            // The second head waits until it is complete and then goes out whole. What follows it
            // in the same read is already document.
            const int end = link.scan.indexOf(headEnd);
            if (end < 0)
                return;
            forward(link, link.scan.left(end + headEnd.size()));
            const QByteArray rest = link.scan.mid(end + headEnd.size());
            link.scan.clear();
            link.inDocument = true;
            if (!rest.isEmpty())
                takeDocument(link, rest);
            return;
        }
    };

    QByteArray buffer(64 * 1024, '\0');
    while (!m_quit) {
        // Held connections are not even looked at until the release.
        const bool taking = m_mode != Mode::HoldConnections || releasedSeen;
        // The order is fixed: eventfd, listener, then two entries for each link in list order,
        // which the loop further down relies on. poll() ignores an entry whose descriptor is -1.
        std::vector<pollfd> fds { { m_wakeup, POLLIN, 0 }, { taking ? m_listener : -1, POLLIN, 0 } };
        for (const Link& link : links) {
            // POLLOUT is asked for only with bytes pending; an idle socket is nearly always
            // writable and would make the loop spin.
            fds.push_back({ link.client,
                            short((link.stopped ? 0 : POLLIN) | (link.toClient.isEmpty() ? 0 : POLLOUT)), 0 });
            fds.push_back({ link.scheduler, short(POLLIN | (link.toScheduler.isEmpty() ? 0 : POLLOUT)), 0 });
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;

        // One read sets the counter back to zero however many wakeups came. Left unread, it would
        // make every later poll() return at once.
        if (fds[0].revents) {
            quint64 count = 0;
            (void)::read(m_wakeup, &count, sizeof(count));
        }
        // The held bytes are queued before any further client data is read, so the document keeps
        // its order. Later bytes are forwarded directly because releasedSeen is set.
        if (m_released && !releasedSeen) {
            releasedSeen = true;
            for (Link& link : links) {
                forward(link, link.held);
                link.held.clear();
                link.stopped = false;
            }
        }
        if ((fds[1].revents & POLLIN) && (m_mode != Mode::HoldConnections || releasedSeen)) {
            for (;;) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0)
                    break;
                // The gate's own, first in the queue.
                if (fillersTaken < int(m_fillers.size())) {
                    ++fillersTaken;
                    ::close(client);
                    continue;
                }
                // Counts every client connection, also one that is stalled or for which the
                // scheduler cannot be reached.
                ++m_connections;
                // In StopDocument mode only connections that come between the stop and the release
                // are left unanswered; earlier ones go on being relayed.
                if (m_mode == Mode::Stall || (m_mode == Mode::StopDocument && m_holding && !releasedSeen)) {
                    stalled.push_back(client);
                    continue;
                }
                sockaddr_un address {};
                const int scheduler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (scheduler < 0 || !socketAddress(m_schedulerSocket, &address)
                    || ::connect(scheduler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                    if (scheduler >= 0)
                        ::close(scheduler);
                    ::close(client);
                    continue;
                }
                // Made non-blocking only after connecting: a non-blocking connect() to a Unix
                // socket fails with EAGAIN when the scheduler's queue is full.
                setNonBlocking(scheduler);
                Link link;
                link.client = client;
                link.scheduler = scheduler;
                links.push_back(link);
            }
        }

        size_t index = 2;
        for (Link& link : links) {
            // Links accepted in this round stand at the end of the list and have no poll entry
            // yet, so the loop ends at the first of them.
            if (index + 1 >= fds.size())
                break;
            const pollfd& client = fds[index++];
            const pollfd& scheduler = fds[index++];
            // Hangups and errors lead to recv() as well, which delivers bytes still waiting before
            // it reports the end.
            if (client.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(link.client, buffer.data(), size_t(buffer.size()), 0);
                if (got > 0)
                    takeFromClient(link, QByteArray(buffer.constData(), int(got)));
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    link.broken = true;
            }
            if (scheduler.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(link.scheduler, buffer.data(), size_t(buffer.size()), 0);
                if (got > 0)
                    link.toClient += QByteArray(buffer.constData(), int(got));
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    link.broken = true;
            }
            // Sends what was just read without waiting for another round of poll().
            if (!link.flush())
                link.broken = true;
        }
        // A side that went away takes the other with it: a document broken
        // off reaches the scheduler as such.
        for (auto it = links.begin(); it != links.end();) {
            if (!it->broken) {
                ++it;
                continue;
            }
            // A last attempt to pass on what is queued, such as the scheduler's final response.
            // Bytes in held are not queued and go no further.
            it->flush();
            ::close(it->client);
            ::close(it->scheduler);
            it = links.erase(it);
        }
    }
    // On quitting nothing more is sent, so a document still held does not reach the scheduler.
    for (Link& link : links) {
        ::close(link.client);
        ::close(link.scheduler);
    }
    for (int fd : stalled)
        ::close(fd);
}
