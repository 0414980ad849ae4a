#ifndef LIRUNDA_TESTS_PRINTSCHEDULER_H
#define LIRUNDA_TESTS_PRINTSCHEDULER_H

#include <QByteArray>
#include <QProcess>
#include <QString>

// A printing scheduler of the test's own: cupsd with its configuration,
// spool, logs and local socket in a folder below the test's sandbox, and one
// queue (made with lpadmin over the PDF printer driver's PPD) whose output
// is a PDF file in that folder. It listens on its socket only, so tests in
// parallel each have their own. This process's printing (Qt's print
// support) talks to it from start() on; it is stopped by its pid, and it
// ends with this process however that ends (a crash included).
class PrintScheduler
{
public:
    PrintScheduler();
    ~PrintScheduler();

    // Whether the scheduler and the driver are installed here.
    static bool isInstalled();

    // Starts the scheduler and adds the queue; false with the reason in error.
    bool start(QString* error);
    void stop();

    // The queue taken away and put back (as an administrator would), and
    // told to refuse or take jobs; false with the reason in error.
    bool removeQueue(QString* error);
    bool addQueue(QString* error);
    bool setAccepting(bool accepting, QString* error);
    // Every job of the queue cancelled (as the user's `cancel -a` does).
    bool cancelAllJobs(QString* error);

    QString queueName() const { return QStringLiteral("LirundaPDF"); }
    // The local socket the scheduler listens on.
    QString socketPath() const { return m_folder + QStringLiteral("/cups.sock"); }
    // The PDF file the queue writes (each job replaces it).
    QString outputPath() const;
    // True when the scheduler holds no job that has not completed.
    bool isIdle() const;
    // How many jobs the queue was ever given, whatever became of them
    // (completed, cancelled and aborted ones count); -1 when unknown.
    int jobCount() const;
    // The queue's output, once complete; empty while none.
    QByteArray output() const;
    void removeOutput();
    // The scheduler's error log, for a failure message.
    QString log() const;

private:
    bool runTool(const QString& program, const QStringList& arguments, QString* error) const;
    // A tool's standard output, or a null array when it failed.
    QByteArray toolOutput(const QString& program, const QStringList& arguments) const;

    // Asks the kernel to end the scheduler when this process goes.
    class Process : public QProcess
    {
    protected:
        void setupChildProcess() override;
    };

    QString m_folder;
    Process m_scheduler;
};

#endif
