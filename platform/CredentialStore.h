#ifndef LIRUNDA_PLATFORM_CREDENTIALSTORE_H
#define LIRUNDA_PLATFORM_CREDENTIALSTORE_H

#include "platform/CredentialBackend.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

// Secrets of the user (the proxy password) in the desktop's credential store.
// Where the desktop offers no store, a secret lives in this process's memory
// for the session only; it never falls back to a file. Nothing here waits for
// the store: what it holds is asked for once and announced when it arrives,
// and a store that is merely slow to answer is still a store.
class CredentialStore : public QObject
{
    Q_OBJECT

public:
    // The one store, a child of the application object; null without one.
    static CredentialStore* instance();

    // Replaces the backend (tests put a stand-in here). Forgets what the
    // previous one said; answers it still owes are dropped.
    void setBackend(std::unique_ptr<CredentialBackend> backend);

    // The secret as far as it is known now, without waiting. The first time
    // a secret is wanted the store is asked for it; passwordAvailable() says
    // when it has arrived (an answer given at once is returned at once). A
    // secret the store does not hold is not asked for again.
    QString readPassword(const QString& key);
    // Keeps the secret for the session at once and hands it to the store.
    // False when the store is known to be missing or refusing; a refusal
    // that comes later is announced by persistentStoreUnavailable().
    bool writePassword(const QString& key, const QString& value);
    void removePassword(const QString& key);

    // False once the desktop's store has turned out to be missing or refusing.
    bool isPersistent() const { return m_persistent; }

signals:
    // Emitted once, the first time the desktop's store cannot be used.
    void persistentStoreUnavailable();
    // A secret asked for earlier has arrived from the store.
    void passwordAvailable(const QString& key);

private:
    explicit CredentialStore(QObject* parent);
    CredentialBackend::Answer answerFor(void (CredentialStore::*take)(const QString&, CredentialBackend::Result,
                                                                      const QString&),
                                        const QString& key);
    void takeReadAnswer(const QString& key, CredentialBackend::Result result, const QString& value);
    void takeWriteAnswer(const QString& key, CredentialBackend::Result result, const QString& value);
    void takeRemoveAnswer(const QString& key, CredentialBackend::Result result, const QString& value);
    void markUnavailable();

    std::unique_ptr<CredentialBackend> m_backend;
    // Which backend an answer comes from: it counts only from the current one.
    quint64 m_generation = 0;
    // Secrets known in this session, and keys the store does not hold.
    QHash<QString, QString> m_session;
    QSet<QString> m_absent;
    // Reads in flight; a write or removal meanwhile makes their answer stale.
    QSet<QString> m_pendingReads;
    // The key whose read is being started: an answer given at once is
    // returned to the reader rather than announced.
    QString m_startingRead;
    bool m_persistent = true;
};

#endif
