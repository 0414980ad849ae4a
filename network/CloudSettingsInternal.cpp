#include "network/CloudSettingsInternal.h"

#include "core/LirundaApplication.h"
#include "core/ServiceConfiguration.h"
#include "core/TranslationModel.h"
#include "network/CloudSettings.h"
#include "network/HttpsNetworkRequestManager.h"
#include "platform/JsonLiteralReader.h"

#include <QMetaProperty>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtDebug>

CloudSettingsInternal::CloudSettingsInternal(QObject* parent)
    : QObject(parent)
    , m_settings(new CloudSettings(this))
{
    m_settings->setSyncUrl(ServiceConfiguration::instance().syncUrl());
    connect(this, SIGNAL(synchronizeSettings(QUrl,QByteArray)), this, SLOT(trySynchronizeSettings(QUrl,QByteArray)));
}

CloudSettingsInternal::~CloudSettingsInternal()
{
    if (m_reply) {
        m_reply->disconnect();
        m_reply->deleteLater();
    }
}

bool CloudSettingsInternal::isSynchronized() const
{
    return m_settings->isSynchronized();
}

void CloudSettingsInternal::synchronize()
{
    if (!isSynchronized())
        return;
    const QByteArray body = m_settings->serialize();
    if (!body.isEmpty())
        emit synchronizeSettings(m_settings->syncUrl(), body);
}

void CloudSettingsInternal::setLanguage(QString lang)
{
    if (lang == m_settings->getLanguage())
        return;
    m_settings->setLanguage(lang);
    synchronize();
}

void CloudSettingsInternal::setOpPanelIsVisible(bool flag)
{
    if (flag == m_settings->getOpPanelIsVisible())
        return;
    m_settings->setOpPanelIsVisible(flag);
    synchronize();
}

void CloudSettingsInternal::setLeftSideDocPanelVisibility(bool flag)
{
    if (flag == m_settings->getLeftSideDocPanelIsVisible())
        return;
    m_settings->setLeftSideDocPanelIsVisible(flag);
    synchronize();
}

void CloudSettingsInternal::setSelectedToolBoxItem(int numTab)
{
    if (numTab == m_settings->getSelectedToolBoxItem())
        return;
    m_settings->setSelectedToolBoxItem(numTab);
    synchronize();
}

void CloudSettingsInternal::setPushedScaleButton(int num)
{
    if (num == m_settings->getPushedScaleButton())
        return;
    m_settings->setPushedScaleButton(num);
    synchronize();
}

void CloudSettingsInternal::setColorIsInverted(bool flag)
{
    if (flag == m_settings->getColorIsInverted())
        return;
    m_settings->setColorIsInverted(flag);
    synchronize();
}

void CloudSettingsInternal::applyIncomingSettings(bool syncIsAllowed, QByteArray jsonScript)
{
    m_settings->enableSynchronization(syncIsAllowed);
    if (!syncIsAllowed) {
        emit syncStateChanged(false);
        return;
    }

    // Read as data only (UTF-8 up to the first zero byte): whatever the
    // service sends, nothing of it runs.
    JsonLiteralReader reader;
    const JsonLiteralValue incoming = reader.parse(jsonScript);
    if (!incoming.isObject() && !jsonScript.isEmpty())
        qDebug() << "Incoming settings are no object literal:"
                 << (incoming.isArray() ? QStringLiteral("an array") : reader.errorString());

    const QMetaObject* meta = m_settings->metaObject();
    const QStringList keys = incoming.keys();
    for (const QString& key : keys) {
        const int index = meta->indexOfProperty(key.toUtf8().constData());
        if (index < meta->propertyOffset())
            continue;
        QMetaProperty property = meta->property(index);
        // A name with a zero byte in it must not pass for the name before it.
        if (QLatin1String(property.name()) != key)
            continue;
        const JsonLiteralValue value = incoming.value(key);
        QVariant converted;
        switch (property.userType()) {
        case QMetaType::QString:
            converted = value.toString();
            break;
        case QMetaType::Bool:
            converted = value.toBoolean();
            break;
        default:
            converted = value.toInt32();
            break;
        }
        if (!isAcceptedIncoming(key, converted)) {
            qDebug() << "Incoming setting refused:" << key;
            continue;
        }
        property.write(m_settings, converted);
    }
    emit syncStateChanged(true);
}

bool CloudSettingsInternal::isAcceptedIncoming(const QString& key, const QVariant& value)
{
    if (key == QLatin1String("language"))
        return value.toString().isEmpty() || TranslationModel::availableLanguages().contains(value.toString());
    if (key == QLatin1String("selectedToolBoxItem"))
        return value.toInt() >= 0 && value.toInt() < toolBoxItemCount;
    if (key == QLatin1String("pushedScaleButton"))
        return value.toInt() >= 0 && value.toInt() < scaleButtonCount;
    return true;
}

void CloudSettingsInternal::trySynchronizeSettings(const QUrl& syncUrl, const QByteArray& data)
{
    HttpsNetworkRequestManager* manager = LirundaApplication::networkAccessManager();
    if (!manager)
        return; // before start-up is over; the value stays stored
    QNetworkRequest request(syncUrl);
    request.setPriority(QNetworkRequest::LowPriority);
    QNetworkReply* reply = manager->post(request, data);
    m_reply = reply;
    connect(reply, SIGNAL(finished()), this, SLOT(acceptSyncReply()));
}

void CloudSettingsInternal::acceptSyncReply()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->disconnect();
    reply->deleteLater();
    if (reply == m_reply)
        m_reply = nullptr;
}
