#ifndef LIRUNDA_OPERATIONS_COPYTASK_H
#define LIRUNDA_OPERATIONS_COPYTASK_H

#include "operations/CommonTask.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QList>
#include <QString>

class CopyTaskPrivate;
class QNetworkReply;
struct PdfSpliceKit;

// Copies pages of one document into one PDF file: asks the service for
// permission ("/access/copy"), then fetches each page as a one-page PDF
// ("/page/N/copy") and appends it to the file on the thread pool. The file
// takes the PDF version of the first page that opens. A state machine drives
// the steps; the task deletes itself when the machine has finished.
//
// Success is reported only when every page is in the file and the file has
// been written and closed without error; otherwise the job ends naming the
// pages that are missing. On any other end (an abort, a failed request) the
// file is completed with the pages appended so far, on the thread pool.
class CopyTask : public CommonTask
{
    Q_OBJECT

public:
    CopyTask(const QUrl& url, QList<int> pages, QString fileNameToSave, QString customerHash, QObject* parent);
    ~CopyTask() override;

    int type() const override;
    QList<int> pages() const;
    // The page the job handles next; 0 after the last one.
    int currentPage() const;
    QString fileNameToSave() const;

    CopyTaskPrivate* privatePart() const { return d; }

    // The PDF kit every copy job uses from now on; null: the standard one.
    static void setSpliceKit(const PdfSpliceKit* kit);

public slots:
    void start() override;
    void abort() override;

signals:
    void started();
    void operationGranted();
    void documentError();
    void queryPageReady();
    void queryPageError();
    void noMorePages();
    void savePageReady();
    void savePageError();
    void aborted();

protected slots:
    void checkPermission();
    void processPermissionReply();
    void queryPage();
    void processCopyPageReply();
    void savePage();
    void advance();
    void closeOutput();
    void processOutputClosed();
    void reportMissingPages();

private:
    void buildMachine();

    CopyTaskPrivate* d;
    QFutureWatcher<void>* saveWatcher;
    QFutureWatcher<QString>* closeWatcher;
    QString customerHash;
};

#endif
