#ifndef LIRUNDA_NETWORK_HARDWAREHASH_H
#define LIRUNDA_NETWORK_HARDWAREHASH_H

#include <QObject>
#include <QString>

// The workstation identity. Until it is computed from the machine this
// stand-in has no value, and requests go without it.
class HardwareHash : public QObject
{
    Q_OBJECT

public:
    explicit HardwareHash(QObject* parent = nullptr);

    QString hash() const { return m_hash; }
    bool isValid() const { return !m_hash.isEmpty(); }

private:
    QString m_hash;
};

#endif
