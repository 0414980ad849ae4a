#ifndef LIRUNDA_OPERATIONS_PRINTTASK_H
#define LIRUNDA_OPERATIONS_PRINTTASK_H

#include "operations/CommonTask.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

class AbstractPrintPerformer;
class PrinterThread;
class PrintTaskPrivate;
class QNetworkReply;
class WebApiProtocolReply;

// Prints pages of one document on the back end it is given: asks the service
// for permission ("/access/print"), prepares the back end, then fetches each
// page as an image sized for the printer ("/page/N/print") and hands it to
// the back end, one page after the other. A state machine drives the steps;
// the task deletes itself when the machine has finished.
//
// The back end works on a printer thread of the job's own: drawing and
// sending run there, never on this thread. Success is reported only once the
// back end has sent the document (end() without error); a job that ends in
// any other way, is aborted or is deleted throws its document away. A page
// image that does not decode ends the job with a status naming the page
// rather than printing a blank sheet.
class PrintTask : public CommonTask
{
    Q_OBJECT

public:
    PrintTask(const QUrl& url, QList<int> pages, AbstractPrintPerformer* performer, QString customerHash,
              QObject* parent);
    ~PrintTask() override;

    int type() const override;
    QList<int> pages() const;
    // The page the job handles next; 0 after the last one.
    int currentPage() const;
    QString printerName();

    // The machine and its states, for those who watch the job.
    PrintTaskPrivate* privatePart() const { return d; }

public slots:
    void start() override;
    void abort() override;

signals:
    void started();
    void operationGranted();
    void documentError();
    void startPrinting();
    void pageReady();
    void pageError();
    void noMorePages();
    void printImage(QByteArray page, const QImage& image);
    void abortPrinting();

protected slots:
    void checkPermission();
    void processPermissionReply();
    void performerBegin();
    void movePerformerToThread();
    void getPage();
    void processPrintPageReply();
    void printPage();
    void advance();
    void forwardPerformerError(QString text);
    void finishPrinting();
    void finalize();
    // The printer thread has ended after the job's end; the back end is here.
    void printerThreadEnded();
    // The back end is back in this thread after the job's end.
    void performerReturned();

protected:
    // The image a page reply delivers (the encoded bytes are left unread); a
    // null image when there is none.
    virtual QImage takePageImage(WebApiProtocolReply* from, QByteArray* encoded);

private:
    void buildMachine();
    void abandonPrinting();
    WebApiProtocolReply* requestPage(int page);
    void fetchNextPage();
    // A page request failed: repeat it, or end the job.
    void handlePageFailure(QNetworkReply::NetworkError code, QNetworkReply* details);

    PrintTaskPrivate* d;
    QPointer<PrinterThread> printerThread;
    QString customerHash;
};

#endif
