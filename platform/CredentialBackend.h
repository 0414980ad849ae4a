#ifndef LIRUNDA_PLATFORM_CREDENTIALBACKEND_H
#define LIRUNDA_PLATFORM_CREDENTIALBACKEND_H

#include <QString>

#include <functional>

// Where secrets actually go: the desktop's credential store, or (in tests) a
// stand-in. No call waits for the store: each one is answered once, on the
// thread that made it, at once or whenever the store answers (a keyring may
// first ask the user to unlock it). Calls are answered in the order they
// were made; a backend that is destroyed answers nothing more.
class CredentialBackend
{
public:
    enum class Result { Ok, NotFound, Unavailable, Failed };
    // The outcome, and for a read that found it, the secret.
    using Answer = std::function<void(Result result, const QString& value)>;

    virtual ~CredentialBackend() = default;
    virtual void read(const QString& key, Answer answer) = 0;
    virtual void write(const QString& key, const QString& value, Answer answer) = 0;
    virtual void remove(const QString& key, Answer answer) = 0;
};

#endif
