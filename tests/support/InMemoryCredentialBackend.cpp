#include "InMemoryCredentialBackend.h"

#include <utility>

QHash<QString, QString>& InMemoryCredentialBackend::entries()
{
    static QHash<QString, QString> store;
    return store;
}

void InMemoryCredentialBackend::handle(std::function<void()> call)
{
    if (m_speed == Speed::AtOnce)
        call();
    else
        m_held.append(std::move(call));
}

void InMemoryCredentialBackend::release()
{
    const QList<std::function<void()>> calls = std::exchange(m_held, {});
    for (const std::function<void()>& call : calls)
        call();
}

void InMemoryCredentialBackend::read(const QString& key, Answer answer)
{
    ++m_reads;
    handle([this, key, answer] {
        if (!m_available) {
            answer(Result::Unavailable, QString());
            return;
        }
        const auto found = entries().constFind(key);
        if (found == entries().constEnd())
            answer(Result::NotFound, QString());
        else
            answer(Result::Ok, found.value());
    });
}

void InMemoryCredentialBackend::write(const QString& key, const QString& value, Answer answer)
{
    handle([this, key, value, answer] {
        if (!m_available) {
            answer(Result::Unavailable, QString());
            return;
        }
        entries().insert(key, value);
        answer(Result::Ok, QString());
    });
}

void InMemoryCredentialBackend::remove(const QString& key, Answer answer)
{
    handle([this, key, answer] {
        if (!m_available) {
            answer(Result::Unavailable, QString());
            return;
        }
        answer(entries().remove(key) ? Result::Ok : Result::NotFound, QString());
    });
}
