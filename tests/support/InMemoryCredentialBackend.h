#ifndef LIRUNDA_TESTS_INMEMORYCREDENTIALBACKEND_H
#define LIRUNDA_TESTS_INMEMORYCREDENTIALBACKEND_H

#include "platform/CredentialBackend.h"

#include <QHash>

// A credential store in memory; `available` false makes it answer like a
// desktop without a store.
class InMemoryCredentialBackend : public CredentialBackend
{
public:
    explicit InMemoryCredentialBackend(bool available = true)
        : m_available(available)
    {
    }

    Result read(const QString& key, QString* value) override;
    Result write(const QString& key, const QString& value) override;
    Result remove(const QString& key) override;

    // What the store holds, shared by every instance in the process.
    static QHash<QString, QString>& entries();

private:
    bool m_available;
};

#endif
