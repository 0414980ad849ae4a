#include "shell/UpdaterWidget.h"

#include "ui_UpdaterWidget.h"

#include "core/Constants.h"
#include "core/LirundaApplication.h"
#include "core/ServiceConfiguration.h"
#include "network/HttpsNetworkRequestManager.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>

namespace {

// This client's own version, the one the application announces.
const int ownMajor = 2;
const int ownMinor = 4;
const int ownPatch = 4;

// A link the user can follow: valid, absolute, http or https, with a host.
bool isWebAddress(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

UpdaterWidget::UpdaterWidget(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , ui(new Ui::UpdaterWidget)
{
    ui->setupUi(this);
    setFixedSize(minimumSizeHint());
    connect(ui->OkButton, &QPushButton::clicked, this, &QDialog::accept);
}

UpdaterWidget::~UpdaterWidget()
{
    delete ui;
}

bool UpdaterWidget::isNewer(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return false;
    // A part that is no number counts as 0.
    const int major = parts.at(0).toInt();
    const int minor = parts.at(1).toInt();
    const int patch = parts.at(2).toInt();
    return major > ownMajor || (major == ownMajor && minor > ownMinor)
        || (major == ownMajor && minor == ownMinor && patch > ownPatch);
}

void UpdaterWidget::checkLatestVersion()
{
    checkLatestVersion(false);
}

void UpdaterWidget::checkLatestVersion(bool isInteractive)
{
    interactive = isInteractive;
    HttpsNetworkRequestManager* manager = LirundaApplication::networkAccessManager();
    if (!manager) {
        if (interactive)
            showCaption(tr("Checking updates was failed"));
        return;
    }
    QNetworkRequest request(ServiceConfiguration::instance().updateInfoUrl());
    request.setAttribute(QNetworkRequest::User, rawHeaders::redirection::name);
    request.setPriority(QNetworkRequest::LowPriority);
    QNetworkReply* reply = manager->get(request);
    // A long answer is ended as soon as it shows.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxAnswerBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, &UpdaterWidget::parseIncomingVersionData);
}

void UpdaterWidget::parseIncomingVersionData()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        if (interactive)
            showCaption(tr("Checking updates was failed"));
        return;
    }
    // Update information is a few lines: a larger answer is a failed check.
    const QByteArray body = reply->read(maxAnswerBytes + 1);
    if (body.size() > maxAnswerBytes) {
        if (interactive)
            showCaption(tr("Checking updates was failed"));
        return;
    }
    if (body.isEmpty())
        return;

    QTemporaryFile file;
    if (!file.open())
        return;
    file.write(body);
    file.flush();
    file.close();

    const QSettings information(file.fileName(), QSettings::IniFormat);
    latestVersion = information.value(QStringLiteral("LatestVersion/Version")).toString();
    downloadUrl = information.value(QStringLiteral("LatestVersion/Url")).toUrl();
    // Only a web address is offered as the link; anything else (a script,
    // a local file) counts as no address.
    if (latestVersion.isEmpty() || !isWebAddress(downloadUrl))
        return;

    if (isNewer(latestVersion)) {
        // Text from the answer goes into the markup as text.
        const QString address = downloadUrl.toString().toHtmlEscaped();
        showCaption(ui->NewVersionCaption->text().arg(latestVersion.toHtmlEscaped(), address, address));
    } else if (interactive) {
        showCaption(tr("You are already have the latest version"));
    }
}

void UpdaterWidget::showCaption(const QString& text)
{
    ui->NewVersionCaption->setText(text);
    // The caption's length decides the dialog's fixed size.
    setFixedSize(minimumSizeHint());
    emit notifyAboutNewUpdate();
}
