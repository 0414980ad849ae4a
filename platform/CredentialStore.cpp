#include "platform/CredentialStore.h"

#include "platform/KeychainCredentialBackend.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
QPointer<CredentialStore> theStore;
}

CredentialStore::CredentialStore(QObject* parent)
    : QObject(parent)
{
    const QString service = QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName();
    m_backend = std::make_unique<KeychainCredentialBackend>(service);
}

CredentialStore* CredentialStore::instance()
{
    if (!theStore && QCoreApplication::instance())
        theStore = new CredentialStore(QCoreApplication::instance());
    return theStore;
}

void CredentialStore::setBackend(std::unique_ptr<CredentialBackend> backend)
{
    m_backend = std::move(backend);
    m_session.clear();
    m_persistent = true;
}

void CredentialStore::markUnavailable()
{
    if (!m_persistent)
        return;
    m_persistent = false;
    qWarning("The desktop's credential store is not available; secrets are kept for this session only.");
    emit persistentStoreUnavailable();
}

QString CredentialStore::readPassword(const QString& key)
{
    const auto cached = m_session.constFind(key);
    if (cached != m_session.constEnd())
        return cached.value();
    if (!m_persistent || !m_backend)
        return QString();

    QString value;
    switch (m_backend->read(key, &value)) {
    case CredentialBackend::Result::Ok:
        m_session.insert(key, value);
        return value;
    case CredentialBackend::Result::NotFound:
        return QString();
    case CredentialBackend::Result::Unavailable:
    case CredentialBackend::Result::Failed:
        markUnavailable();
        return QString();
    }
    return QString();
}

bool CredentialStore::writePassword(const QString& key, const QString& value)
{
    m_session.insert(key, value);
    if (!m_persistent || !m_backend)
        return false;
    if (m_backend->write(key, value) == CredentialBackend::Result::Ok)
        return true;
    markUnavailable();
    return false;
}

void CredentialStore::removePassword(const QString& key)
{
    m_session.remove(key);
    if (!m_persistent || !m_backend)
        return;
    const CredentialBackend::Result result = m_backend->remove(key);
    if (result == CredentialBackend::Result::Unavailable)
        markUnavailable();
}
