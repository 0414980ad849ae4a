#ifndef LIRUNDA_NETWORK_PROXYSETTINGSWIDGET_H
#define LIRUNDA_NETWORK_PROXYSETTINGSWIDGET_H

#include <QNetworkProxy>
#include <QString>
#include <QWidget>

class ProxySettingsModel;
class QAction;
class QMenu;
class Ui_ProxySettingsWidget;

// The proxy page of the settings dialog: the system's configuration or an
// explicit one, import from other browsers, a warning while the page differs
// from the stored proxy, and a report of every known configuration to the
// service's support page. The dialog drives it through revert(),
// isModified(), submit() and changed().
class ProxySettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ProxySettingsWidget(QWidget* parent = nullptr);
    ~ProxySettingsWidget() override;

    QNetworkProxy proxy() const;
    void setProxy(const QNetworkProxy& proxy);
    bool isModified() const;

    void retranslate();
    void populateProxyMenu(QMenu* menu);
    static QString stringifyProxy(const QString& caption, const QNetworkProxy& proxy);

signals:
    void changed();

public slots:
    // Stores and applies the page's proxy. False when a password could not
    // reach the desktop's credential store and is kept for this session only
    // (everything else is stored and applied all the same).
    bool submit();
    void revert();

protected:
    void changeEvent(QEvent* event) override;

protected slots:
    void detectSettingsChecked(bool isChecked);
    void setControlsState(int typeIndex);
    void importToolButtonItemPressed(QAction* action);
    void showRestartLabel();
    void sendFeedback();

private:
    void tellPasswordKeptForSession();
    void takeArrivedPassword(const QString& key);

    Ui_ProxySettingsWidget* m_ui;
    QNetworkProxy m_storedProxy;
    ProxySettingsModel* m_model;
    QMenu* m_menu;
    QString m_restartTemplate;
    QString m_feedbackTemplate;
};

#endif
