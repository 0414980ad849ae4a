#include "network/ProxySettingsWidget.h"

#include "ui_ProxySettingsWidget.h"

#include "core/Constants.h"
#include "core/LirundaApplication.h"
#include "core/LirundaSettings.h"
#include "core/ServiceConfiguration.h"
#include "network/ProxySettingsModel.h"
#include "platform/CredentialStore.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QSignalBlocker>
#include <QUrl>

namespace {

const QString reportCaption = QStringLiteral("LirundaClient");

// Compared field by field: QNetworkProxy's own comparison also weighs
// capabilities and how the value was built.
bool sameProxy(const QNetworkProxy& a, const QNetworkProxy& b)
{
    return a.type() == b.type() && a.hostName() == b.hostName() && a.port() == b.port() && a.user() == b.user()
        && a.password() == b.password();
}

QString typeName(int type)
{
    switch (type) {
    case QNetworkProxy::DefaultProxy: return QStringLiteral("UnknownProxy");
    case QNetworkProxy::Socks5Proxy: return QStringLiteral("Socks5Proxy");
    case QNetworkProxy::NoProxy: return QStringLiteral("NoProxy");
    case QNetworkProxy::HttpProxy: return QStringLiteral("HttpProxy");
    case QNetworkProxy::HttpCachingProxy: return QStringLiteral("HttpCachingProxy");
    case QNetworkProxy::FtpCachingProxy: return QStringLiteral("FtpCachingProxy");
    default: return QStringLiteral("Unknown");
    }
}

// The user hears once per session that the proxy password could not be kept
// in the desktop's credential store.
bool passwordNoticeGiven = false;

} // namespace

ProxySettingsWidget::ProxySettingsWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui_ProxySettingsWidget)
    , m_model(nullptr)
    , m_menu(nullptr)
{
    m_ui->setupUi(this);
    m_restartTemplate = m_ui->shouldRestarLabel->text();
    m_feedbackTemplate = m_ui->feedbackLabel->text();

    connect(m_ui->detectSettingsCheckBox, &QCheckBox::toggled, this, &ProxySettingsWidget::detectSettingsChecked);
    connect(m_ui->detectSettingsCheckBox, &QCheckBox::stateChanged, this, &ProxySettingsWidget::changed);
    connect(m_ui->hostLineEdit, &QLineEdit::textChanged, this, &ProxySettingsWidget::changed);
    connect(m_ui->portSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &ProxySettingsWidget::changed);
    connect(m_ui->authCheckBox, &QCheckBox::stateChanged, this, &ProxySettingsWidget::changed);
    connect(m_ui->loginLineEdit, &QLineEdit::textChanged, this, &ProxySettingsWidget::changed);
    connect(m_ui->passwordLineEdit, &QLineEdit::textChanged, this, &ProxySettingsWidget::changed);
    connect(m_ui->authCheckBox, &QCheckBox::toggled, m_ui->loginLineEdit, &QWidget::setEnabled);
    connect(m_ui->authCheckBox, &QCheckBox::toggled, m_ui->passwordLineEdit, &QWidget::setEnabled);
    connect(m_ui->feedbackLabel, &QLabel::linkActivated, this, &ProxySettingsWidget::sendFeedback);

    m_model = new ProxySettingsModel(this);
    m_menu = new QMenu(this);
    populateProxyMenu(m_menu);
    m_ui->importToolButton->setMenu(m_menu);
    if (m_menu->actions().isEmpty())
        m_ui->importToolButton->setEnabled(false);
    else
        connect(m_menu, &QMenu::triggered, this, &ProxySettingsWidget::importToolButtonItemPressed);

    retranslate();
    m_ui->warningIcon->hide();
    m_ui->shouldRestarLabel->hide();
    m_ui->typeComboBox->setCurrentIndex(-1);
    revert();
    if (CredentialStore* credentials = CredentialStore::instance()) {
        connect(credentials, &CredentialStore::passwordAvailable, this, &ProxySettingsWidget::takeArrivedPassword);
        // A refusal the store reports only after the page was saved.
        connect(credentials, &CredentialStore::persistentStoreUnavailable, this, [this] {
            if (!m_storedProxy.password().isEmpty())
                tellPasswordKeptForSession();
        });
    }
    // Only now: showing the stored proxy is no change to warn about.
    connect(this, &ProxySettingsWidget::changed, this, &ProxySettingsWidget::showRestartLabel);
}

ProxySettingsWidget::~ProxySettingsWidget()
{
    delete m_ui;
}

QNetworkProxy ProxySettingsWidget::proxy() const
{
    QNetworkProxy result(QNetworkProxy::DefaultProxy);
    if (m_ui->detectSettingsCheckBox->isChecked())
        return result;
    const int type = m_ui->typeComboBox->itemData(m_ui->typeComboBox->currentIndex(), Qt::UserRole).toInt();
    result.setType(static_cast<QNetworkProxy::ProxyType>(type));
    result.setHostName(m_ui->hostLineEdit->text());
    result.setPort(static_cast<quint16>(m_ui->portSpinBox->value()));
    if (m_ui->authCheckBox->isChecked()) {
        result.setUser(m_ui->loginLineEdit->text());
        result.setPassword(m_ui->passwordLineEdit->text());
    }
    return result;
}

void ProxySettingsWidget::setProxy(const QNetworkProxy& proxy)
{
    if (proxy.type() == QNetworkProxy::DefaultProxy) {
        m_ui->detectSettingsCheckBox->setChecked(true);
        return;
    }
    m_ui->authCheckBox->setChecked(!proxy.user().isEmpty());
    m_ui->typeComboBox->setCurrentIndex(
        m_ui->typeComboBox->findData(static_cast<int>(proxy.type()), Qt::UserRole, Qt::MatchExactly));
    m_ui->hostLineEdit->setText(proxy.hostName());
    m_ui->portSpinBox->setValue(proxy.port());
    m_ui->loginLineEdit->setText(proxy.user());
    m_ui->passwordLineEdit->setText(proxy.password());
}

bool ProxySettingsWidget::isModified() const
{
    return !sameProxy(proxy(), m_storedProxy);
}

bool ProxySettingsWidget::submit()
{
    m_storedProxy = proxy();
    LirundaSettings* settings = LirundaApplication::settings();
    if (!settings)
        return false;
    settings->setProxy(m_storedProxy);
    if (m_storedProxy.password().isEmpty())
        return true;
    const CredentialStore* credentials = CredentialStore::instance();
    if (credentials && credentials->isPersistent())
        return true;
    tellPasswordKeptForSession();
    return false;
}

void ProxySettingsWidget::tellPasswordKeptForSession()
{
    if (passwordNoticeGiven)
        return;
    passwordNoticeGiven = true;
    // Not exec(): the settings page lives inside a web page and must not
    // stop its event loop.
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Proxy settings"),
                                tr("The password could not be saved in the desktop's credential store. "
                                   "It is kept until the application is closed."),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("passwordKeptForSessionMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ProxySettingsWidget::takeArrivedPassword(const QString& key)
{
    // The page was filled before the credential store answered: the password
    // joins it unless the user has typed one meanwhile.
    LirundaSettings* settings = LirundaApplication::settings();
    if (key != LirundaSettings::proxyPasswordKey() || !settings
        || m_ui->passwordLineEdit->text() != m_storedProxy.password())
        return;
    m_storedProxy.setPassword(settings->proxy().password());
    const QSignalBlocker quiet(m_ui->passwordLineEdit);
    m_ui->passwordLineEdit->setText(m_storedProxy.password());
}

void ProxySettingsWidget::revert()
{
    LirundaSettings* settings = LirundaApplication::settings();
    m_storedProxy = settings ? settings->proxy() : QNetworkProxy(QNetworkProxy::DefaultProxy);
    if (m_storedProxy.type() != QNetworkProxy::DefaultProxy && m_ui->detectSettingsCheckBox->isChecked())
        m_ui->detectSettingsCheckBox->setChecked(false);
    setProxy(m_storedProxy);
}

void ProxySettingsWidget::retranslate()
{
    QComboBox* types = m_ui->typeComboBox;
    int index = -1;
    if (types->count() > 0) {
        index = types->currentIndex();
        disconnect(types, nullptr, this, nullptr);
        types->clear();
    }
    types->addItem(tr("Direct connection"), static_cast<int>(QNetworkProxy::NoProxy));
    types->addItem(tr("Http proxy"), static_cast<int>(QNetworkProxy::HttpProxy));
    types->addItem(tr("Socks5 proxy"), static_cast<int>(QNetworkProxy::Socks5Proxy));
    types->setCurrentIndex(index);
    connect(types, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ProxySettingsWidget::changed);
    connect(types, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ProxySettingsWidget::setControlsState);

    m_ui->shouldRestarLabel->setText(m_restartTemplate.arg(tr("Changes will take effect when you restart application")));
    m_ui->feedbackLabel->setText(m_feedbackTemplate.arg(
        tr("If you experience network connection issue you can <a href=\"%1\">contact us</a>")));
    m_model->retranslate();
}

void ProxySettingsWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        m_ui->retranslateUi(this);
        retranslate();
    }
}

void ProxySettingsWidget::detectSettingsChecked(bool isChecked)
{
    m_ui->typeComboBox->setEnabled(!isChecked);
    m_ui->hostLineEdit->setEnabled(!isChecked);
    m_ui->portSpinBox->setEnabled(!isChecked);
    m_ui->authCheckBox->setChecked(false);
    m_ui->authCheckBox->setEnabled(!isChecked);
    m_ui->loginLineEdit->setReadOnly(isChecked);
    m_ui->passwordLineEdit->setReadOnly(isChecked);
    if (isChecked)
        return;

    // Start the explicit configuration from what the system would use for
    // the service.
    const QNetworkProxyQuery query(ServiceConfiguration::instance().homePageUrl(), QNetworkProxyQuery::UrlRequest);
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(query);
    if (!proxies.isEmpty() && proxies.first().type() != QNetworkProxy::DefaultProxy)
        setProxy(proxies.first());
}

void ProxySettingsWidget::setControlsState(int typeIndex)
{
    const int type = m_ui->typeComboBox->itemData(typeIndex, Qt::UserRole).toInt();
    const bool direct = type == QNetworkProxy::NoProxy;
    m_ui->hostLineEdit->setEnabled(!direct);
    m_ui->portSpinBox->setEnabled(!direct);
    m_ui->authCheckBox->setEnabled(!direct);
    if (direct)
        m_ui->authCheckBox->setChecked(false);
}

void ProxySettingsWidget::populateProxyMenu(QMenu* menu)
{
    menu->clear();
    const QList<namedProxySettings> entries = m_model->proxyList();
    for (int i = 0; i < entries.size(); ++i) {
        if (!entries.at(i).valid)
            continue;
        QAction* action = menu->addAction(entries.at(i).caption);
        action->setData(i + 1); // the entry's row in the model, behind the placeholder
    }
}

void ProxySettingsWidget::importToolButtonItemPressed(QAction* action)
{
    if (!action)
        return;
    const QVariant value = m_model->data(m_model->index(action->data().toInt(), 0), ProxySettingsModel::proxyRole);
    if (!value.isValid() || !value.canConvert<QNetworkProxy>())
        return;
    if (m_ui->detectSettingsCheckBox->isChecked())
        m_ui->detectSettingsCheckBox->setChecked(false);
    setProxy(value.value<QNetworkProxy>());
}

void ProxySettingsWidget::showRestartLabel()
{
    const bool modified = isModified();
    m_ui->warningIcon->setVisible(modified);
    m_ui->shouldRestarLabel->setVisible(modified);
}

QString ProxySettingsWidget::stringifyProxy(const QString& caption, const QNetworkProxy& proxy)
{
    // One arg() call, so that a caption holding "%2" stays as it is.
    return QStringLiteral("caption=%1,type=%2,host=%3,port=%4,user=%5;")
        .arg(caption, typeName(proxy.type()), proxy.hostName(), QString::number(proxy.port()), proxy.user());
}

void ProxySettingsWidget::sendFeedback()
{
    QUrl url = ServiceConfiguration::instance().portalPageUrl(QStringLiteral("/support"));
    if (!url.isValid() || url.isEmpty())
        return;

    // The configuration on screen, not the stored one; never a password.
    QString report = stringifyProxy(reportCaption, proxy());
    const QList<namedProxySettings> entries = m_model->proxyList();
    for (const namedProxySettings& entry : entries)
        report += stringifyProxy(entry.caption, entry.proxy);

    // Every byte of the Base64 text that means something in a query ('+',
    // '/', '=') travels as its percent escape.
    const QByteArray value = QUrl::toPercentEncoding(QString::fromLatin1(report.toUtf8().toBase64()));
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += queryItems::feedback::proxySettings + QLatin1Char('=') + QString::fromLatin1(value);
    url.setQuery(query, QUrl::StrictMode);
    QDesktopServices::openUrl(url);
}
