#ifndef LIRUNDA_OPERATIONS_DOWNLOADTASK_H
#define LIRUNDA_OPERATIONS_DOWNLOADTASK_H

#include "operations/CommonTask.h"

#include <QString>
#include <QTimer>

#include <memory>

class DownloadTaskWriter;
class QNetworkReply;

// Saves a document into a file chosen by the user: continues a reply that a
// web page could not show, or requests the document URL itself. The data is
// written as it arrives, whether its size is known or not, on the file
// pool (DownloadTaskWriter): the reply holds at most readBufferBytes and the
// writer at most about writeQueueBytes, the window's thread hands a quarter
// of a MiB over per turn of its event loop and never waits for the disk.
// The data goes to a temporary file beside the target, which replaces the
// target only when the download is complete (synced, on the pool); a failed or
// aborted download leaves an earlier file of that name as it was. An
// aborted download reports nothing more and deletes itself.
class DownloadTask : public CommonTask
{
    Q_OBJECT

public:
    static constexpr qint64 readBufferBytes = 8 * 1024 * 1024;
    static constexpr qint64 writeQueueBytes = 8 * 1024 * 1024;
    // Taken from the reply in pieces of at most this, one piece a turn of
    // the event loop.
    static constexpr qint64 pieceBytes = 256 * 1024;
    static constexpr int downloadRetryDelayMs = 2000;

    // The task takes the reply (it may be none) and starts by itself in the
    // next turn of the event loop.
    DownloadTask(const QUrl& url, const QString& fileName, WebApiProtocolReply* reply, QObject* parent);
    ~DownloadTask() override;

    int type() const override;
    int maximumProgressValue() const;
    // False once the target is known not to take the data (the temporary
    // file beside it cannot be made or written).
    bool isValid() const;
    QString fileName() const { return m_fileName; }
    // Taken from the reply and not yet written to the file.
    qint64 queuedBytes() const;

    // A byte count for people: "1.5 Kb", "1.18 Mb".
    static QString smartBytes(qint64 bytes);

public slots:
    void start() override;
    void abort() override;

protected slots:
    void processDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void processDocumentReply();

private slots:
    void processLostReply();
    void scheduleTake();
    void processWriteFailure(const QString& reason);
    void processFileCompleted(qint64 total);

private:
    void watchReply();
    void watchArrivals();
    void forgetReply();
    void watchLoss();
    // Hands what the reply holds to the writer, as far as its queue has
    // room; once the reply has ended and all is taken, completes the file.
    void takeData();
    void end();

    QString m_fileName;
    int maximum = 100;
    unsigned int shownPercent = 0;
    std::shared_ptr<DownloadTaskWriter> writer;
    bool fileFailed = false;
    // Bytes taken from the reply for the file.
    qint64 writtenBytes = 0;
    QTimer retryTimer;
    // The reply has ended well; what it holds is still being taken.
    bool draining = false;
    // All is taken; the writer completes the file.
    bool completing = false;
    bool takeScheduled = false;
    bool abandoned = false;
    bool ended = false;
};

#endif
