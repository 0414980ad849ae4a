#ifndef LIRUNDA_NETWORK_CLOUDSETTINGSINTERNAL_H
#define LIRUNDA_NETWORK_CLOUDSETTINGSINTERNAL_H

#include <QByteArray>
#include <QObject>

// The settings that follow the user through the service.
class CloudSettingsInternal : public QObject
{
    Q_OBJECT

public:
    explicit CloudSettingsInternal(QObject* parent = nullptr);

public slots:
    void applyIncomingSettings(bool isSyncEnabled, QByteArray data);

signals:
    void syncStateChanged(bool isSyncEnabled);
};

#endif
