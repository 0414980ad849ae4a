#ifndef LIRUNDA_PLATFORM_KEYCHAINCREDENTIALBACKEND_H
#define LIRUNDA_PLATFORM_KEYCHAINCREDENTIALBACKEND_H

#include "platform/CredentialBackend.h"

#include <QThread>

#include <functional>

namespace QKeychain {
class Job;
}

// The desktop's credential store through QtKeychain (Secret Service or
// KWallet). The jobs run on a thread of their own so that the caller waits
// without a nested event loop, and never longer than the time-out.
class KeychainCredentialBackend : public CredentialBackend
{
public:
    explicit KeychainCredentialBackend(const QString& service, int timeoutMs = 5000);
    ~KeychainCredentialBackend() override;

    Result read(const QString& key, QString* value) override;
    Result write(const QString& key, const QString& value) override;
    Result remove(const QString& key) override;

private:
    using JobFactory = std::function<QKeychain::Job*(QObject* parent)>;
    Result run(const JobFactory& makeJob, QString* text);

    QString m_service;
    int m_timeoutMs;
    QThread m_thread;
    QObject* m_context;
};

#endif
