/*
 * Keeps secrets in a session cache in front of a backend that may answer late. A read is served
 * from the cache or starts at most one request per key at a time; a write or removal changes the
 * cache first and then goes to the backend. Replies return through answerFor(), which ties each
 * one to its key and backend generation, and then update the cache or end persistence for this
 * backend.
 */
#include "platform/CredentialStore.h"

#include "platform/KeychainCredentialBackend.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
// Turns null by itself when the application object deletes its child, so no dangling pointer stays
// behind.
QPointer<CredentialStore> theStore;
}

CredentialStore::CredentialStore(QObject* parent)
    : QObject(parent)
{
    // The names are read once, here, so they must be set before the first instance() call.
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
    // Raised first, so that a reply the old backend gives even while it is destroyed already
    // counts as stale.
    ++m_generation;
    m_backend = std::move(backend);
    m_session.clear();
    m_absent.clear();
    m_pendingReads.clear();
    m_persistent = true;
}

CredentialBackend::Answer CredentialStore::answerFor(
    void (CredentialStore::*take)(const QString&, CredentialBackend::Result, const QString&), const QString& key)
{
    QPointer<CredentialStore> self(this);
    const quint64 generation = m_generation;
    return [self, generation, take, key](CredentialBackend::Result result, const QString& value) {
        // The store may be gone by the time a late reply comes, hence the QPointer check before
        // the generation is read.
        if (self && self->m_generation == generation)
            (self.data()->*take)(key, result, value);
    };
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
    const auto known = m_session.constFind(key);
    if (known != m_session.constEnd())
        return known.value();
    if (!m_persistent || !m_backend || m_absent.contains(key) || m_pendingReads.contains(key))
        return QString();

    m_pendingReads.insert(key);
    m_startingRead = key;
    m_backend->read(key, answerFor(&CredentialStore::takeReadAnswer, key));
    m_startingRead.clear();
    // Filled only if the backend answered inside read(); otherwise the caller gets an empty string
    // for now.
    return m_session.value(key);
}

void CredentialStore::takeReadAnswer(const QString& key, CredentialBackend::Result result, const QString& value)
{
    if (!m_pendingReads.remove(key))
        return;
    switch (result) {
    case CredentialBackend::Result::Ok:
        m_session.insert(key, value);
        if (key != m_startingRead)
            emit passwordAvailable(key);
        break;
    case CredentialBackend::Result::NotFound:
        m_absent.insert(key);
        break;
    case CredentialBackend::Result::Unavailable:
        markUnavailable();
        break;
    case CredentialBackend::Result::Failed:
        // Nothing learnt: a later read may ask again.
        qWarning("The desktop's credential store could not be read.");
        break;
    }
}

bool CredentialStore::writePassword(const QString& key, const QString& value)
{
    m_session.insert(key, value);
    m_absent.remove(key);
    m_pendingReads.remove(key);
    if (!m_persistent || !m_backend)
        return false;
    m_backend->write(key, value, answerFor(&CredentialStore::takeWriteAnswer, key));
    // Looked at after the call, because a backend that refuses at once has already cleared the
    // flag through takeWriteAnswer().
    return m_persistent;
}

void CredentialStore::takeWriteAnswer(const QString&, CredentialBackend::Result result, const QString&)
{
    // The secret did not reach the store: it lives for this session only.
    if (result != CredentialBackend::Result::Ok)
        markUnavailable();
}

void CredentialStore::removePassword(const QString& key)
{
    m_session.remove(key);
    // Marked absent at once, so that a later read does not fetch the secret back from a store that
    // has yet to remove it.
    m_absent.insert(key);
    m_pendingReads.remove(key);
    if (!m_persistent || !m_backend)
        return;
    m_backend->remove(key, answerFor(&CredentialStore::takeRemoveAnswer, key));
}

void CredentialStore::takeRemoveAnswer(const QString&, CredentialBackend::Result result, const QString&)
{
    if (result == CredentialBackend::Result::Unavailable)
        markUnavailable();
}
