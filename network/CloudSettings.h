#ifndef LIRUNDA_NETWORK_CLOUDSETTINGS_H
#define LIRUNDA_NETWORK_CLOUDSETTINGS_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

// The settings that follow the user from one workstation to the next. Each
// property reads and writes the settings store directly; the text posted to
// the service is made from exactly these properties, so adding one here
// sends it too. The operations panel's visibility is stored through this
// class as well, but is no property: it stays on this workstation.
class CloudSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString language READ getLanguage WRITE setLanguage)
    Q_PROPERTY(bool leftSideDocPanelIsVisible READ getLeftSideDocPanelIsVisible WRITE setLeftSideDocPanelIsVisible)
    Q_PROPERTY(int selectedToolBoxItem READ getSelectedToolBoxItem WRITE setSelectedToolBoxItem)
    Q_PROPERTY(int pushedScaleButton READ getPushedScaleButton WRITE setPushedScaleButton)
    Q_PROPERTY(bool colorIsInverted READ getColorIsInverted WRITE setColorIsInverted)

public:
    explicit CloudSettings(QObject* parent = nullptr);

    static QString exposedName();

    QUrl syncUrl() const { return m_syncUrl; }
    void setSyncUrl(const QUrl& url) { m_syncUrl = url; }
    // A usable address and the service's permission.
    bool isSynchronized() const;

    // The settings as an object literal: {name:value,...} in property order,
    // no white space, texts in single quotes, in the local 8-bit encoding.
    QByteArray serialize() const;

    QString getLanguage() const;
    void setLanguage(const QString& code);
    bool getLeftSideDocPanelIsVisible() const;
    void setLeftSideDocPanelIsVisible(bool flag);
    int getSelectedToolBoxItem() const;
    void setSelectedToolBoxItem(int index);
    int getPushedScaleButton() const;
    void setPushedScaleButton(int button);
    bool getColorIsInverted() const;
    void setColorIsInverted(bool flag);
    bool getOpPanelIsVisible() const;
    void setOpPanelIsVisible(bool flag);

    // A text as a single-quoted literal that reads back as the same text:
    // quotes, backslashes and anything outside printable ASCII are escaped.
    static QString quoted(const QString& text);

public slots:
    void enableSynchronization(bool flag) { m_enabled = flag; }

signals:
    void newOpPanelVisibility(bool flag);
    void newSelectedDocSubTab(int index);
    void newPushedScaleButton(int button);
    void newColorInvertion(bool flag);

private:
    QUrl m_syncUrl;
    bool m_enabled = false;
};

#endif
