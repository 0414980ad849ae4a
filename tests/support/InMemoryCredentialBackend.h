#ifndef LIRUNDA_TESTS_INMEMORYCREDENTIALBACKEND_H
#define LIRUNDA_TESTS_INMEMORYCREDENTIALBACKEND_H

#include "platform/CredentialBackend.h"

#include <QHash>
#include <QList>

#include <functional>

// A credential store in memory; `available` false makes it answer like a
// desktop without a store. A slow one holds every call back until the test
// lets it answer, like a keyring waiting for the user to unlock it.
class InMemoryCredentialBackend : public CredentialBackend
{
public:
    enum class Speed { AtOnce, WhenReleased };

    explicit InMemoryCredentialBackend(bool available = true, Speed speed = Speed::AtOnce)
        : m_available(available)
        , m_speed(speed)
    {
    }

    void read(const QString& key, Answer answer) override;
    void write(const QString& key, const QString& value, Answer answer) override;
    void remove(const QString& key, Answer answer) override;

    // Carries out and answers the calls held back so far, in order.
    void release();
    int readCount() const { return m_reads; }
    int heldCount() const { return m_held.size(); }

    // What the store holds, shared by every instance in the process.
    static QHash<QString, QString>& entries();

private:
    void handle(std::function<void()> call);

    bool m_available;
    Speed m_speed;
    int m_reads = 0;
    QList<std::function<void()>> m_held;
};

#endif
