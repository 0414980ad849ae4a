#ifndef LIRUNDA_OPERATIONS_DOWNLOADTASK_H
#define LIRUNDA_OPERATIONS_DOWNLOADTASK_H

#include "operations/CommonTask.h"

#include <QSaveFile>
#include <QString>
#include <QTimer>

class QNetworkReply;

// Saves a document into a file chosen by the user: continues a reply that a
// web page could not show, or requests the document URL itself. Large
// downloads are written in chunks as they arrive. The data goes to a
// temporary file beside the target, which replaces the target only when the
// download is complete; a failed or aborted download leaves an earlier file
// of that name as it was. An aborted download reports nothing more and
// deletes itself.
class DownloadTask : public CommonTask
{
    Q_OBJECT

public:
    // Pending data is written once more than this has arrived unwritten.
    static const qint64 chunkThreshold = 10485761;
    static const int downloadRetryDelayMs = 2000;

    // The task takes the reply (it may be none) and starts by itself in the
    // next turn of the event loop.
    DownloadTask(const QUrl& url, const QString& fileName, WebApiProtocolReply* reply, QObject* parent);
    ~DownloadTask() override;

    int type() const override;
    int maximumProgressValue() const;
    // Whether the target could be opened for writing.
    bool isValid() const;
    QString fileName() const { return m_fileName; }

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
    void processArrivedData();

private:
    void watchReply();
    void watchArrivals();
    void forgetReply();
    // Writes the pending data as a chunk; false (reported) when the file
    // cannot take it.
    bool writeChunk();
    // Writes what the reply holds now; false (reported) when the file
    // refuses it.
    bool writeAvailable(QNetworkReply* source);
    void reportWriteFailure(const QString& reason);
    void end();

    QString m_fileName;
    int maximum = 100;
    unsigned int shownPercent = 0;
    QSaveFile file;
    bool fileOpened = false;
    bool fileFailed = false;
    qint64 writtenBytes = 0;
    QTimer retryTimer;
    bool abandoned = false;
    bool ended = false;
};

#endif
