#ifndef LIRUNDA_OPERATIONS_COMMONTASK_H
#define LIRUNDA_OPERATIONS_COMMONTASK_H

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QAbstractState;
class QStateMachine;
class WebApiProtocolReply;

// What every long-running task has: the URL it works on, the web-API reply
// it waits for, the budget of repeats for failed requests and its status
// text; the signals through which it reports to its operation item; and the
// readers of the service's permission answer and of a failed reply.
//
// A task that succeeds emits successfulFinished() and then finished(); one
// that fails emits finished() only.
class CommonTask : public QObject
{
    Q_OBJECT

public:
    // A failed request is repeated at most this often, for the whole task
    // (only a successful permission or order answer gives the budget back).
    static const int maxRetries = 3;
    static const int retryDelayMs = 1000;

    CommonTask(QUrl url, QObject* parent);
    ~CommonTask() override;

    // 0 print, 1 copy, 2 download, 3 order (as LongTimeOperationItem::TaskType).
    virtual int type() const = 0;

    QUrl documentUrl() const { return url; }
    QString state() const;
    void setState(const QString& text);
    void setCriticalState(const QString& text);

    // Reads the service's answer to "/access/print" or "/access/copy": the
    // allowed flag through allowed, the pages refused through restrictedPages.
    // False when the answer is unreadable.
    static bool parsePermissionJsonScript(const QByteArray& body, bool* allowed, QList<int>* restrictedPages);

    // What a finished permission answer ("/access/print", "/access/copy")
    // means for the job: repeat the request, go on, or stop. A refusal, an
    // unreadable answer and a failed request are reported here, with the
    // job's own texts for the first two; a successful answer renews the
    // budget of repeats.
    enum class PermissionOutcome { Repeat, Granted, Refused };
    PermissionOutcome readPermissionReply(QNetworkReply* answer, const QString& unreadableText,
                                          const QString& refusedText);

    // Reports a failed reply through the status and information texts; a
    // reply that no longer exists is a network error.
    void notifyAboutNetworkError(QNetworkReply* reply);

    // Whether a request that failed with this error is to be repeated; takes
    // one repeat from the budget when it is. A cancelled request is never
    // repeated; one that timed out (TimeoutError, as our replies report the
    // network manager's limit on silence) is.
    bool takeRetry(QNetworkReply::NetworkError error);
    static bool isFinalError(QNetworkReply::NetworkError error);

    // Releases a reply the task no longer wants: no more signals from it,
    // aborted while it runs, deleted later. The pointer is cleared.
    void releaseReply(WebApiProtocolReply*& which);
    void releaseReply(QNetworkReply*& which);

public slots:
    virtual void abort() = 0;
    virtual void start() = 0;

signals:
    void statusChanged(QString text);
    void criticalStatusChanged(QString text);
    void infoChanged(QString text);
    void progress(quint32 done);
    void finished();
    void successfulFinished();

protected:
    // Steps the page jobs (print, copy) share. The permission check before
    // the pages: askPermission() shows the job's status text, makes the
    // request and keeps it as permissionReply, whose end runs answered;
    // readPermission() then releases the answer and reads it with the job's
    // texts, and runs granted or refused, or ask again after the retry
    // delay while the job's machine still rests in state.
    void askPermission(const QString& status, QNetworkReply* request, const std::function<void()>& answered);
    void readPermission(const QString& unreadableText, const QString& refusedText, const QStateMachine* machine,
                        QAbstractState* state, const std::function<void()>& ask, const std::function<void()>& granted,
                        const std::function<void()>& refused);
    // Runs step after the retry delay if the machine still rests in state.
    void retryLater(const QStateMachine* machine, QAbstractState* state, const std::function<void()>& step);

    QUrl url;
    WebApiProtocolReply* reply = nullptr;
    // The pending permission answer of a page job; owned.
    QNetworkReply* permissionReply = nullptr;
    int retryCount = 0;
    QString stateText;
};

#endif
