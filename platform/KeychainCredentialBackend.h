#ifndef LIRUNDA_PLATFORM_KEYCHAINCREDENTIALBACKEND_H
#define LIRUNDA_PLATFORM_KEYCHAINCREDENTIALBACKEND_H

#include "platform/CredentialBackend.h"

#include <QThread>

#include <functional>

namespace QKeychain {
class Job;
}

// The desktop's credential store through QtKeychain (Secret Service or
// KWallet). The jobs run on a thread of their own, started with the first
// call; their answers come back through the event loop of the thread that
// made the call, however long the store takes.
class KeychainCredentialBackend : public CredentialBackend
{
public:
    explicit KeychainCredentialBackend(const QString& service);
    ~KeychainCredentialBackend() override;

    void read(const QString& key, Answer answer) override;
    void write(const QString& key, const QString& value, Answer answer) override;
    void remove(const QString& key, Answer answer) override;

private:
    using JobFactory = std::function<QKeychain::Job*(QObject* parent)>;
    void run(const JobFactory& makeJob, Answer answer);

    QString m_service;
    QThread m_thread;
    // Lives on the jobs' thread and parents the jobs.
    QObject* m_jobParent;
    // Lives on the caller's thread and receives the answers.
    QObject* m_receiver;
};

#endif
