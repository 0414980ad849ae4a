#include "InMemoryCredentialBackend.h"

QHash<QString, QString>& InMemoryCredentialBackend::entries()
{
    static QHash<QString, QString> store;
    return store;
}

CredentialBackend::Result InMemoryCredentialBackend::read(const QString& key, QString* value)
{
    if (!m_available)
        return Result::Unavailable;
    const auto found = entries().constFind(key);
    if (found == entries().constEnd())
        return Result::NotFound;
    *value = found.value();
    return Result::Ok;
}

CredentialBackend::Result InMemoryCredentialBackend::write(const QString& key, const QString& value)
{
    if (!m_available)
        return Result::Unavailable;
    entries().insert(key, value);
    return Result::Ok;
}

CredentialBackend::Result InMemoryCredentialBackend::remove(const QString& key)
{
    if (!m_available)
        return Result::Unavailable;
    return entries().remove(key) ? Result::Ok : Result::NotFound;
}
