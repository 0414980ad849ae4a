#ifndef LIRUNDA_NETWORK_HARDWAREHASH_H
#define LIRUNDA_NETWORK_HARDWAREHASH_H

#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The workstation's identity: SHA-1 over the machine's hardware lines, the
// output of `hostname` and the hardware addresses of its network interfaces,
// computed once. Page scripts read it under exposedName(). The computation
// runs the host-name tool and reads the hardware description on a pool
// thread: from the moment the object is made (the application makes it
// first thing), or, made OnDemand, from startComputing(). Whoever first asks
// for the value takes it in, waiting for it if need be, and computes it
// there if it was never started; isReady() and whenReady() tell when asking
// waits for nothing.
class HardwareHash : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString hash READ getHash)
    Q_PROPERTY(QString ip READ getIp)
    Q_PROPERTY(QString hostname READ getHostname)
    Q_PROPERTY(QVariantMap hardware READ getHardware)

public:
    // What the hash needs to know of one network interface.
    struct InterfaceInfo
    {
        bool valid = false;
        QNetworkInterface::InterfaceFlags flags;
        QString hardwareAddress;
        QList<QHostAddress> addresses;
    };

    enum StartMode { StartNow, OnDemand };

    explicit HardwareHash(QObject* parent = nullptr, StartMode start = StartNow);
    ~HardwareHash() override;

    // Starts the computation on a pool thread; does nothing once it has
    // been started or the value is known.
    void startComputing();
    // Whether the value can be read without waiting: it is known, or its
    // computation has ended.
    bool isReady() const;
    // Runs then on this object's thread once the value can be read without
    // waiting (at once when it can now); nothing when context has gone by
    // then. The computation is started if it was not.
    void whenReady(QObject* context, std::function<void()> then);

    void generate();
    bool isValid() const;
    static QString exposedName();

    QString getHash() const;
    // 40 lower-case hexadecimal characters, as the request header carries them.
    QByteArray getRawHash() const;
    // Addresses of the interface of the default network configuration.
    QString getIp() const;
    // The system's host name, read at every call.
    QString getHostname() const;
    QVariantMap getHardware() const;

    bool operator==(const HardwareHash& other) const;
    bool operator!=(const HardwareHash& other) const;

    // Upper-case hardware addresses of the interfaces that identify the
    // machine, each once, in interface order.
    static QStringList countedHardwareAddresses(const QList<InterfaceInfo>& interfaces);
    static QList<InterfaceInfo> machineInterfaces();

protected:
    // Refuses deferred deletion: page scripts see QObject's deleteLater() as
    // well, and the object is the application's.
    bool event(QEvent* event) override;

private:
    struct Value
    {
        QVariantMap hardware;
        QByteArray hash;
    };
    static Value compute();
    // Takes in the value: the one being computed, or, when the computation
    // was never started, one computed here.
    void settle() const;

    // Runs the waiters of whenReady() once the computation has ended.
    void computationEnded();

    mutable QFuture<Value> m_computing;
    QFutureWatcher<Value>* m_watcher = nullptr;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_waiters;
    mutable QVariantMap m_hardware;
    mutable QByteArray m_hash;
    mutable bool m_known = false;
};

#endif
