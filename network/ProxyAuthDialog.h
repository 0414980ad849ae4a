#ifndef LIRUNDA_NETWORK_PROXYAUTHDIALOG_H
#define LIRUNDA_NETWORK_PROXYAUTHDIALOG_H

#include <QDialog>
#include <QString>

class QAuthenticator;
class Ui_ProxyAuthDialog;

// Asks for the user name and password a proxy demands and writes them into
// the authenticator that came with the demand. Cancel leaves the
// authenticator as it was, so the demand stays unanswered.
class ProxyAuthDialog : public QDialog
{
    Q_OBJECT

public:
    // proxyName is shown as given ("host:port"), as plain text.
    ProxyAuthDialog(QString proxyName, QAuthenticator* authenticator, QWidget* parent = nullptr);
    ~ProxyAuthDialog() override;

protected slots:
    void acceptPressed();
    void rejectPressed();

private:
    Ui_ProxyAuthDialog* m_ui;
    QAuthenticator* m_authenticator;
};

#endif
