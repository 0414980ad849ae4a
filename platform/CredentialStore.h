#ifndef LIRUNDA_PLATFORM_CREDENTIALSTORE_H
#define LIRUNDA_PLATFORM_CREDENTIALSTORE_H

#include "platform/CredentialBackend.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

// Secrets of the user (the proxy password) in the desktop's credential store.
// Where the desktop offers no store, a secret lives in this process's memory
// for the session only; it never falls back to a file.
class CredentialStore : public QObject
{
    Q_OBJECT

public:
    // The one store, a child of the application object; null without one.
    static CredentialStore* instance();

    // Replaces the backend (tests put a stand-in here). Forgets the session copies.
    void setBackend(std::unique_ptr<CredentialBackend> backend);

    QString readPassword(const QString& key);
    // True when the secret reached the credential store; false when it is
    // kept for this session only.
    bool writePassword(const QString& key, const QString& value);
    void removePassword(const QString& key);

    // False once the desktop's store has turned out to be missing or refusing.
    bool isPersistent() const { return m_persistent; }

signals:
    // Emitted once, the first time the desktop's store cannot be used.
    void persistentStoreUnavailable();

private:
    explicit CredentialStore(QObject* parent);
    void markUnavailable();

    std::unique_ptr<CredentialBackend> m_backend;
    QHash<QString, QString> m_session;
    bool m_persistent = true;
};

#endif
