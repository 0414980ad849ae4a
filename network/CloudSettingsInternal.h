#ifndef LIRUNDA_NETWORK_CLOUDSETTINGSINTERNAL_H
#define LIRUNDA_NETWORK_CLOUDSETTINGSINTERNAL_H

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class CloudSettings;
class QNetworkReply;

// The one way to change the settings that follow the user: each change is
// stored and, while the service allows it, all synchronised settings are
// posted to the service. Settings the service sends are applied here, and
// whether synchronisation is on is announced through syncStateChanged().
class CloudSettingsInternal : public QObject
{
    Q_OBJECT

public:
    explicit CloudSettingsInternal(QObject* parent = nullptr);
    ~CloudSettingsInternal() override;

    bool isSynchronized() const;
    // Posts the synchronised settings when synchronisation is on.
    void synchronize();
    CloudSettings* JSCloudSettingsObject() const { return m_settings; }

signals:
    void synchronizeSettings(QUrl syncUrl, QByteArray JsonScript);
    void syncStateChanged(bool isEnabled);

public slots:
    void setLanguage(QString lang);
    void setOpPanelIsVisible(bool flag);
    void setLeftSideDocPanelVisibility(bool flag);
    void setSelectedToolBoxItem(int numTab);
    void setPushedScaleButton(int num);
    void setColorIsInverted(bool flag);
    void applyIncomingSettings(bool syncIsAllowed, QByteArray jsonScript);

protected slots:
    void trySynchronizeSettings(const QUrl& syncUrl, const QByteArray& data);
    void acceptSyncReply();

private:
    // What incoming settings may hold: a language only when a translation
    // for it is installed (or empty, the system's language); the tool-box
    // page and the scale button only among the viewer's choices.
    static bool isAcceptedIncoming(const QString& key, const QVariant& value);
    static const int toolBoxItemCount = 2;  // search, thumbnails
    static const int scaleButtonCount = 3;  // free, fit width, fit page

    CloudSettings* m_settings;
    QPointer<QNetworkReply> m_reply;
};

#endif
