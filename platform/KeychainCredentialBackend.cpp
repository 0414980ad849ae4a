#include "platform/KeychainCredentialBackend.h"

#include <qt5keychain/keychain.h>

#include <QSemaphore>

#include <memory>

namespace {

struct Outcome
{
    QSemaphore done;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

CredentialBackend::Result toResult(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return CredentialBackend::Result::Ok;
    case QKeychain::EntryNotFound:
        return CredentialBackend::Result::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return CredentialBackend::Result::Unavailable;
    default:
        return CredentialBackend::Result::Failed;
    }
}

} // namespace

KeychainCredentialBackend::KeychainCredentialBackend(const QString& service, int timeoutMs)
    : m_service(service)
    , m_timeoutMs(timeoutMs)
    , m_context(new QObject)
{
    m_thread.setObjectName(QStringLiteral("credential store"));
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

KeychainCredentialBackend::~KeychainCredentialBackend()
{
    m_thread.quit();
    m_thread.wait();
}

CredentialBackend::Result KeychainCredentialBackend::run(const JobFactory& makeJob, QString* text)
{
    // Shared with the job's thread: a job that outlives our time-out still
    // has somewhere to write its answer.
    auto outcome = std::make_shared<Outcome>();
    QObject* context = m_context;
    QMetaObject::invokeMethod(m_context, [outcome, makeJob, context] {
        QKeychain::Job* job = makeJob(context);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, [outcome](QKeychain::Job* finished) {
            outcome->error = finished->error();
            if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                outcome->text = reader->textData();
            outcome->done.release();
        });
        job->start();
    }, Qt::QueuedConnection);

    if (!outcome->done.tryAcquire(1, m_timeoutMs))
        return Result::Unavailable;
    if (text)
        *text = outcome->text;
    return toResult(outcome->error);
}

CredentialBackend::Result KeychainCredentialBackend::read(const QString& key, QString* value)
{
    const QString service = m_service;
    return run([service, key](QObject* parent) {
        auto* job = new QKeychain::ReadPasswordJob(service, parent);
        job->setKey(key);
        return job;
    }, value);
}

CredentialBackend::Result KeychainCredentialBackend::write(const QString& key, const QString& value)
{
    const QString service = m_service;
    return run([service, key, value](QObject* parent) {
        auto* job = new QKeychain::WritePasswordJob(service, parent);
        job->setKey(key);
        job->setTextData(value);
        return job;
    }, nullptr);
}

CredentialBackend::Result KeychainCredentialBackend::remove(const QString& key)
{
    const QString service = m_service;
    return run([service, key](QObject* parent) {
        auto* job = new QKeychain::DeletePasswordJob(service, parent);
        job->setKey(key);
        return job;
    }, nullptr);
}
