#ifndef LIRUNDA_TESTS_CORE_SUPPORT_H
#define LIRUNDA_TESTS_CORE_SUPPORT_H

#include "FakeService.h"

#include <QList>
#include <QProcess>
#include <QStringList>

// Runs of the real program against a fake service, each start in a sandbox
// of its own; whatever still runs is ended with the test.
class ProgramRuns
{
public:
    explicit ProgramRuns(FakeService& service)
        : m_service(service)
    {
    }
    ~ProgramRuns() { stopAll(); }

    // A fresh sandbox whose deployment file points at the service.
    QProcessEnvironment environmentFor(const QString& name) const;
    QProcess* start(const QProcessEnvironment& environment, const QStringList& arguments,
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel);
    void stopAll();

    // How many requests reached the service with a path starting with prefix.
    int requestsBelow(const QString& prefix) const;

private:
    FakeService& m_service;
    QList<QProcess*> m_processes;
};

// The socket the program serves in a sandbox with a runtime folder.
QString socketPathIn(const QProcessEnvironment& environment);

#endif
