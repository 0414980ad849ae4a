#ifndef LIRUNDA_PLATFORM_CREDENTIALBACKEND_H
#define LIRUNDA_PLATFORM_CREDENTIALBACKEND_H

#include <QString>

// Where secrets actually go: the desktop's credential store, or (in tests) a
// stand-in. Every call is synchronous and bounded in time.
class CredentialBackend
{
public:
    enum class Result { Ok, NotFound, Unavailable, Failed };

    virtual ~CredentialBackend() = default;
    virtual Result read(const QString& key, QString* value) = 0;
    virtual Result write(const QString& key, const QString& value) = 0;
    virtual Result remove(const QString& key) = 0;
};

#endif
