/*
 * Gathers what identifies the machine and hashes it once, off the calling thread where possible.
 * compute() is static and returns a Value without touching the object, so it can run on the pool
 * or on the caller's thread. settle() moves that Value into the mutable members, and the getters
 * of the hash and the hardware map go through it first. The watcher's signal leads to
 * computationEnded(), which settles and then releases the waiters. No lock guards the members, so
 * the object is to be used from one thread.
 */
#include "network/HardwareHash.h"

#include "network/LinuxInformation.h"

#include <QCryptographicHash>
#include <QEvent>
#include <QHostInfo>
#include <QNetworkConfigurationManager>
#include <QtConcurrent>

namespace {

const QString cpuinfoKey = QStringLiteral("cpuinfo");
const QString hostnameKey = QStringLiteral("hostname");
const QString macKey = QStringLiteral("mac");

// Self-assigned addresses (169.254.0.0/16) come and go; an interface that
// has one is left out.
bool hasLinkLocalIPv4(const QList<QHostAddress>& addresses)
{
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && (address.toIPv4Address() & 0xFFFF0000u) == 0xA9FE0000u)
            return true;
    }
    return false;
}

} // namespace

HardwareHash::HardwareHash(QObject* parent, StartMode start)
    : QObject(parent)
{
    if (start == StartNow)
        startComputing();
}

HardwareHash::~HardwareHash()
{
    // Blocks until a running computation ends, so no pool job outlives the object; a future never
    // started returns at once.
    m_computing.waitForFinished();
    m_hardware.clear();
}

void HardwareHash::startComputing()
{
    // A future never started reads as cancelled.
    if (m_known || !m_computing.isCanceled())
        return;
    m_computing = QtConcurrent::run(&HardwareHash::compute);
    if (!m_watcher) {
        m_watcher = new QFutureWatcher<Value>(this);
        connect(m_watcher, &QFutureWatcherBase::finished, this, &HardwareHash::computationEnded);
    }
    // Set after the connection is made, so that the end of a quick job is not missed.
    m_watcher->setFuture(m_computing);
}

bool HardwareHash::isReady() const
{
    return m_known || (!m_computing.isCanceled() && m_computing.isFinished());
}

void HardwareHash::whenReady(QObject* context, std::function<void()> then)
{
    if (!context)
        return;
    if (isReady()) {
        // Runs inside this call, so the caller must be prepared for it before whenReady() returns.
        then();
        return;
    }
    m_waiters.append(qMakePair(QPointer<QObject>(context), std::move(then)));
    startComputing();
}

void HardwareHash::computationEnded()
{
    // Settled before the callbacks run, so a waiter that calls whenReady() again is served at once
    // instead of being queued.
    settle();
    const auto released = std::move(m_waiters);
    m_waiters.clear();
    for (const auto& waiter : released) {
        if (waiter.first)
            waiter.second();
    }
}

void HardwareHash::settle() const
{
    if (m_known)
        return;
    // result() blocks while the job is still running.
    const Value value = m_computing.isCanceled() ? compute() : m_computing.result();
    // The emptied future reads as cancelled again; from here on m_known alone keeps
    // startComputing() from starting another job.
    m_computing = QFuture<Value>();
    m_hardware = value.hardware;
    m_hash = value.hash;
    m_known = true;
}

bool HardwareHash::event(QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete) {
        qWarning("Workstation hash: a request to delete it later was refused");
        // Reporting the event as handled keeps it from QObject::event(), which would delete the
        // object. A plain delete still works.
        return true;
    }
    return QObject::event(event);
}

QStringList HardwareHash::countedHardwareAddresses(const QList<InterfaceInfo>& interfaces)
{
    QStringList addresses;
    for (const InterfaceInfo& info : interfaces) {
        // One link-local address drops the whole interface, even if it has other addresses too.
        if (!info.valid || info.addresses.isEmpty() || hasLinkLocalIPv4(info.addresses))
            continue;
        if (info.flags & (QNetworkInterface::IsLoopBack | QNetworkInterface::IsPointToPoint))
            continue;
        // Upper-cased before the comparison, so aa:01 and AA:01 count as one address.
        const QString address = info.hardwareAddress.toUpper();
        if (!addresses.contains(address))
            addresses.append(address);
    }
    return addresses;
}

QList<HardwareHash::InterfaceInfo> HardwareHash::machineInterfaces()
{
    QList<InterfaceInfo> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        InterfaceInfo info;
        info.valid = networkInterface.isValid();
        info.flags = networkInterface.flags();
        info.hardwareAddress = networkInterface.hardwareAddress();
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            info.addresses.append(entry.ip());
        result.append(info);
    }
    return result;
}

void HardwareHash::generate()
{
    // A job under way is waited for and its value discarded; the new one is computed on the
    // calling thread and replaces the known value.
    m_computing.waitForFinished();
    m_computing = QFuture<Value>();
    const Value value = compute();
    m_hardware = value.hardware;
    m_hash = value.hash;
    m_known = true;
}

HardwareHash::Value HardwareHash::compute()
{
    Value value;
    QStringList items = countedHardwareAddresses(machineInterfaces());
    if (!items.isEmpty())
        value.hardware.insert(macKey, items.join(QLatin1Char(',')));

    const QString hostname = QString::fromLatin1(LinuxInformation::hostname());
    // Prepending puts the host name, then cpuinfo, ahead of the addresses: the hashed text reads
    // "cpuinfo; hostname; address; address". Changing this order or the separator changes every
    // machine's hash.
    items.prepend(hostname);
    value.hardware.insert(hostnameKey, hostname);

    const QString cpuinfo = QString::fromLatin1(LinuxInformation::cpuinfo());
    items.prepend(cpuinfo);
    value.hardware.insert(cpuinfoKey, cpuinfo);

    value.hash = QCryptographicHash::hash(items.join(QStringLiteral("; ")).toLatin1(), QCryptographicHash::Sha1).toHex();
    return value;
}

bool HardwareHash::isValid() const
{
    settle();
    return !m_hardware.isEmpty();
}

QString HardwareHash::exposedName()
{
    return QStringLiteral("liruComputerHardware");
}

QString HardwareHash::getHash() const
{
    settle();
    return QString::fromLatin1(m_hash);
}

QByteArray HardwareHash::getRawHash() const
{
    settle();
    return m_hash;
}

QString HardwareHash::getIp() const
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QNetworkConfiguration configuration = QNetworkConfigurationManager().defaultConfiguration();
    QT_WARNING_POP
    if (!configuration.isValid())
        return QString();
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        // The configuration is matched to an interface by its readable name; without a match the
        // result is empty. Link-local and IPv6 addresses are listed here too.
        if (!networkInterface.isValid() || networkInterface.humanReadableName() != configuration.name())
            continue;
        QStringList addresses;
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            addresses.append(entry.ip().toString());
        return addresses.join(QLatin1Char(','));
    }
    return QString();
}

QString HardwareHash::getHostname() const
{
    // Independent of the hashed host name: after a rename this shows the new name, while the hash
    // stays until generate().
    return QHostInfo::localHostName();
}

QVariantMap HardwareHash::getHardware() const
{
    settle();
    return m_hardware;
}

bool HardwareHash::operator==(const HardwareHash& other) const
{
    if (!isValid() || !other.isValid())
        return false;
    // isValid() took both values in.
    int shared = 0;
    for (auto it = m_hardware.constBegin(); it != m_hardware.constEnd(); ++it) {
        if (other.m_hardware.contains(it.key()))
            ++shared;
    }
    return shared >= 2;
}

bool HardwareHash::operator!=(const HardwareHash& other) const
{
    return !(*this == other);
}
