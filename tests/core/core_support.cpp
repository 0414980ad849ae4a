#include "core_support.h"

#include "TestEnvironment.h"

QProcessEnvironment ProgramRuns::environmentFor(const QString& name) const
{
    QProcessEnvironment environment = testsupport::childEnvironment(name);
    testsupport::writeServiceConfigurationTo(environment.value(QStringLiteral("LIRUNDA_SERVICE_CONFIG")), m_service.baseUrl());
    return environment;
}

QProcess* ProgramRuns::start(const QProcessEnvironment& environment, const QStringList& arguments,
                             QProcess::ProcessChannelMode channels)
{
    auto* process = new QProcess;
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(channels);
    process->start(testsupport::programPath(), arguments);
    m_processes.append(process);
    return process;
}

void ProgramRuns::stopAll()
{
    for (QProcess* process : qAsConst(m_processes)) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
        delete process;
    }
    m_processes.clear();
}

int ProgramRuns::requestsBelow(const QString& prefix) const
{
    int count = 0;
    for (const FakeRequest& request : m_service.requests()) {
        if (request.path.startsWith(prefix))
            ++count;
    }
    return count;
}

QString socketPathIn(const QProcessEnvironment& environment)
{
    return environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/KERVO_Lirunda");
}
