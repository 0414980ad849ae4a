#include "network/ProxyAuthDialog.h"

#include "ui_ProxyAuthDialog.h"

#include <QAuthenticator>

ProxyAuthDialog::ProxyAuthDialog(QString proxyName, QAuthenticator* authenticator, QWidget* parent)
    : QDialog(parent, Qt::WindowFlags())
    , m_ui(new Ui_ProxyAuthDialog)
    , m_authenticator(authenticator)
{
    m_ui->setupUi(this);

    // The title label is rich text and the name comes from the network.
    const QString sentence = tr("Proxy '%1' requires authentication").arg(proxyName);
    m_ui->labelTitle->setText(m_ui->labelTitle->text().arg(sentence.toHtmlEscaped()));

    connect(m_ui->ButtonOk, SIGNAL(clicked()), this, SLOT(acceptPressed()));
    connect(m_ui->ButtonCancel, SIGNAL(clicked()), this, SLOT(rejectPressed()));
}

ProxyAuthDialog::~ProxyAuthDialog()
{
    m_authenticator = nullptr;
    delete m_ui;
}

void ProxyAuthDialog::acceptPressed()
{
    if (m_authenticator) {
        m_authenticator->setUser(m_ui->lineEditUsername->text());
        m_authenticator->setPassword(m_ui->lineEditPassword->text());
    }
    accept();
}

void ProxyAuthDialog::rejectPressed()
{
    reject();
}
