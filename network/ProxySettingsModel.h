#ifndef LIRUNDA_NETWORK_PROXYSETTINGSMODEL_H
#define LIRUNDA_NETWORK_PROXYSETTINGSMODEL_H

#include "network/namedProxySettings.h"

#include <QAbstractListModel>
#include <QList>
#include <QNetworkProxy>
#include <QString>

// The proxy configurations that other browsers on this machine keep in their
// preference files, behind a placeholder row that stands for "no choice".
// The files are read once, when the model is built.
class ProxySettingsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Role under which a row other than the placeholder hands out its proxy.
    static const int proxyRole = Qt::UserRole + 1;

    explicit ProxySettingsModel(QObject* parent = nullptr);

    void retranslate();
    void renewProxyData();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Every entry but the placeholder, in row order (entry i is row i + 1).
    QList<namedProxySettings> proxyList();

    void tryMozillaProxySettings();
    QNetworkProxy tryMozillaProfile(QString profilePath);
    QString getMozillaProxyHost(QString line);
    int getMozillaProxyPort(QString line);
    void tryOperaProxySettings();
    QString systemAppDataPath();
    void tryIEProxySettings();

    // Where the sources lie on this platform; empty switches a source off.
    QString mozillaDirectory();
    QString operaDirectory();
    QString operaPreferencesFile();

private:
    QList<namedProxySettings> m_entries;
    namedProxySettings m_placeholder;
};

#endif
