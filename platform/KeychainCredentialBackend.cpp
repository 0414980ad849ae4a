/*
 * Runs each credential call as a QtKeychain job on a thread of its own and brings the answer back
 * to the thread that constructed the backend. read, write and remove only supply a factory; run
 * queues it to m_jobParent, where the job is made and started, and the finished handler queues the
 * answer to m_receiver. Neither side waits for the other except in the destructor, which must stop
 * the thread before it deletes the receiver.
 */
#include "platform/KeychainCredentialBackend.h"

#include <qt5keychain/keychain.h>

namespace {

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

KeychainCredentialBackend::KeychainCredentialBackend(const QString& service)
    : m_service(service)
    , m_jobParent(new QObject)
    , m_receiver(new QObject)
{
    m_thread.setObjectName(QStringLiteral("credential store"));
    // The move must happen before any job is queued, and works only because the object has no
    // parent.
    m_jobParent->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_jobParent, &QObject::deleteLater);
}

KeychainCredentialBackend::~KeychainCredentialBackend()
{
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    } else {
        // A thread that never ran emits no finished signal, so deleteLater would not be called.
        delete m_jobParent;
    }
    // The jobs' thread has stopped: nothing refers to the receiver any more,
    // and answers still queued for it go with it.
    delete m_receiver;
}

void KeychainCredentialBackend::run(const JobFactory& makeJob, Answer answer)
{
    if (!m_thread.isRunning())
        m_thread.start();
    // Plain pointers are captured, not this, so the other thread never reads the backend's
    // members.
    QObject* parent = m_jobParent;
    QObject* receiver = m_receiver;
    QMetaObject::invokeMethod(m_jobParent, [makeJob, answer, parent, receiver] {
        QKeychain::Job* job = makeJob(parent);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        // With no context object the handler runs where the job emits, on the jobs' thread, so the
        // answer has to be queued across.
        QObject::connect(job, &QKeychain::Job::finished, [answer, receiver](QKeychain::Job* finished) {
            const Result result = toResult(finished->error());
            QString text;
            // Write and remove answers carry an empty text.
            if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                text = reader->textData();
            QMetaObject::invokeMethod(receiver, [answer, result, text] { answer(result, text); },
                                      Qt::QueuedConnection);
        });
        job->start();
    }, Qt::QueuedConnection);
}

void KeychainCredentialBackend::read(const QString& key, Answer answer)
{
    const QString service = m_service;
    run([service, key](QObject* parent) {
        auto* job = new QKeychain::ReadPasswordJob(service, parent);
        job->setKey(key);
        return job;
    }, std::move(answer));
}

void KeychainCredentialBackend::write(const QString& key, const QString& value, Answer answer)
{
    const QString service = m_service;
    run([service, key, value](QObject* parent) {
        auto* job = new QKeychain::WritePasswordJob(service, parent);
        job->setKey(key);
        job->setTextData(value);
        return job;
    }, std::move(answer));
}

void KeychainCredentialBackend::remove(const QString& key, Answer answer)
{
    const QString service = m_service;
    run([service, key](QObject* parent) {
        auto* job = new QKeychain::DeletePasswordJob(service, parent);
        job->setKey(key);
        return job;
    }, std::move(answer));
}
