#ifndef LIRUNDA_NETWORK_HARDWAREHASH_H
#define LIRUNDA_NETWORK_HARDWAREHASH_H

#include <QByteArray>
#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The workstation's identity: SHA-1 over the machine's hardware lines, the
// output of `hostname` and the hardware addresses of its network interfaces,
// computed once. Page scripts read it under exposedName(). The computation
// runs the host-name tool and reads the hardware description; it starts on a
// pool thread when the object is made (off the start-up path) and whoever
// first asks for the value takes it in, waiting for it if need be.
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

    explicit HardwareHash(QObject* parent = nullptr);
    ~HardwareHash() override;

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
    // Takes in the value being computed, if any.
    void settle() const;

    mutable QFuture<Value> m_computing;
    mutable QVariantMap m_hardware;
    mutable QByteArray m_hash;
};

#endif
