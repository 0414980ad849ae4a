#ifndef LIRUNDA_CORE_LIRUNDASETTINGS_H
#define LIRUNDA_CORE_LIRUNDASETTINGS_H

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QStringList>

// The user's settings: one INI file of the organisation and application in
// the user scope, every key below the version group "2.4". Nothing is cached:
// each accessor opens the file, so what one component writes the next read
// anywhere sees. The proxy password lives in the desktop's credential store.
class LirundaSettings : public QObject
{
    Q_OBJECT

public:
    // The operations panel's clearing mode (what each value does is the
    // panel's business); the store keeps no key for it.
    enum ClearOperationType {
        ClearNotFailed = 1,
        ClearAll = 2,
        ClearNothing = 3
    };

    explicit LirundaSettings(QObject* parent);

    static QString settingsPath();
    static QString appDataPath();
    static QString hashPassword(const QString& text);

    bool isEventLogEnabled() const;
    void setEventLogEnabled(bool enabled);
    static bool isDebugLogEnabled();
    void setDebugLogEnabled(bool enabled);

    QNetworkProxy proxy() const;
    void setProxy(const QNetworkProxy& proxy);

    QString language() const;
    void setLanguage(const QString& code);

    void setMainWindowGeometry(const QByteArray& geometry);

    bool operationsPanelIsVisible() const;
    void setOperationsPanelIsVisible(bool visible);
    bool leftSideDocPanelIsVisible() const;
    void setLeftSideDocPanelIsVisible(bool visible);
    int selectedDocSubTab() const;
    void setSelectedDocSubTab(int index);
    int pushedScaleButton() const;
    void setPushedScaleButton(int button);
    bool colorIsInverted() const;
    void setColorIsInverted(bool inverted);

    void importSettings();
    QStringList previousVersions() const;

    // Name of the proxy password's entry in the credential store.
    static QString proxyPasswordKey();
};

#endif
