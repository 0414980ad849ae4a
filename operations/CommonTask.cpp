/*
 * Holds what the tasks have in common: reporting status, deciding on repeats, releasing replies
 * and running a permission check. The check goes from askPermission(), which stores the reply, to
 * readPermission(), which has it judged by readPermissionReply() and turns the outcome into one
 * callback. The requests of a task share retryCount, so their failures draw on one budget. The
 * delayed steps need a state machine, whose current state decides whether a repeat still runs.
 */
#include "operations/CommonTask.h"

#include "network/HttpAnswer.h"
#include "network/ReplyInactivityWatch.h"
#include "platform/JsonLiteralReader.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"

#include <QStateMachine>
#include <QTimer>

CommonTask::CommonTask(QUrl url, QObject* parent)
    : QObject(parent)
    , url(std::move(url))
{
}

CommonTask::~CommonTask() = default;

QString CommonTask::state() const
{
    return stateText;
}

void CommonTask::setState(const QString& text)
{
    stateText = text;
    emit statusChanged(text);
}

void CommonTask::setCriticalState(const QString& text)
{
    stateText = text;
    emit criticalStatusChanged(text);
}

bool CommonTask::parsePermissionJsonScript(const QByteArray& body, bool* allowed, QList<int>* restrictedPages)
{
    // Emptied before anything can fail, so that a caller's earlier pages never survive an
    // unreadable answer.
    if (restrictedPages)
        restrictedPages->clear();
    const JsonLiteralValue answer = JsonLiteralReader::read(body);
    if (!answer.isObject())
        return false;
    const JsonLiteralValue allowedValue = answer.value(QStringLiteral("Allowed"));
    if (allowedValue.isNullOrUndefined())
        return false;
    const bool isAllowed = allowedValue.toBoolean();
    if (allowed)
        *allowed = isAllowed;
    // A granted answer ends here with PageStatus unread, so restrictedPages stays empty.
    if (isAllowed)
        return true;

    const JsonLiteralValue status = answer.value(QStringLiteral("PageStatus"));
    if (status.isNullOrUndefined())
        return true;
    // Anything with elements is walked as the script reader walked it; a
    // lone value has none.
    for (int i = 0; i < status.size() && status.isArray(); ++i) {
        const JsonLiteralValue element = status.at(i);
        if (!element.isObject())
            continue;
        const JsonLiteralValue page = element.value(QStringLiteral("Page"));
        const JsonLiteralValue access = element.value(QStringLiteral("Access"));
        // An element lacking one of the keys makes the whole answer unreadable, whereas one that
        // is not an object is skipped. With Allowed false and PageStatus holding page 3 with
        // Access false and page 4 with Access true, the list becomes 3 alone and the result is
        // true.
        if (page.isUndefined() || access.isUndefined())
            return false;
        if (!access.toBoolean() && restrictedPages)
            restrictedPages->append(int(page.toUint32()));
    }
    return true;
}

void CommonTask::notifyAboutNetworkError(QNetworkReply* failed)
{
    if (!failed) {
        setCriticalState(tr("Network error"));
        return;
    }
    const QNetworkReply::NetworkError code = ReplyInactivityWatch::errorOf(failed);
    if (code == QNetworkReply::ContentAccessDenied || code == QNetworkReply::ContentOperationNotPermittedError) {
        setCriticalState(tr("Access denied"));
        return;
    }
    setCriticalState(tr("Network error"));
    const int status = failed->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = httpAnswer::reasonPhrase(failed);
    // Without an HTTP answer the attribute is empty and toInt() gives 0; a 200 here means the
    // request failed despite a good status. In both cases the status explains nothing, so the
    // error code and its text are shown instead.
    if (status != 0 && status != 200)
        emit infoChanged(tr("Status code: %1, server replied: %2").arg(status).arg(reason));
    else
        emit infoChanged(tr("Internal error code: %1, details: %2").arg(int(code)).arg(ReplyInactivityWatch::errorStringOf(failed)));
}

bool CommonTask::isFinalError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::ContentAccessDenied || error == QNetworkReply::ContentOperationNotPermittedError
        || error == QNetworkReply::OperationCanceledError;
}

bool CommonTask::takeRetry(QNetworkReply::NetworkError error)
{
    // With maxRetries at 3, the count goes 0, 1, 2 and three failures are granted a repeat; the
    // fourth gets false. A final error leaves the count untouched.
    if (isFinalError(error) || retryCount >= maxRetries)
        return false;
    ++retryCount;
    return true;
}

void CommonTask::releaseReply(WebApiProtocolReply*& which)
{
    if (!which)
        return;
    WebApiProtocolReply* released = which;
    // The member is cleared and the connections are cut before abort(), because abort() can emit
    // finished() at once and would otherwise run the task's slots on a reply being given up.
    which = nullptr;
    disconnect(released, nullptr, this, nullptr);
    if (released->signalEmmiter() != released)
        disconnect(released->signalEmmiter(), nullptr, this, nullptr);
    if (released->isRunning())
        released->abort();
    released->deleteLater();
}

void CommonTask::releaseReply(QNetworkReply*& which)
{
    if (!which)
        return;
    QNetworkReply* released = which;
    which = nullptr;
    disconnect(released, nullptr, this, nullptr);
    if (released->isRunning())
        released->abort();
    released->deleteLater();
}

CommonTask::PermissionOutcome CommonTask::readPermissionReply(QNetworkReply* answer, const QString& unreadableText,
                                                             const QString& refusedText)
{
    const QNetworkReply::NetworkError code = ReplyInactivityWatch::errorOf(answer);
    if (code != QNetworkReply::NoError) {
        if (takeRetry(code))
            return PermissionOutcome::Repeat;
        notifyAboutNetworkError(answer);
        return PermissionOutcome::Refused;
    }
    retryCount = 0;
    bool allowed = false;
    QList<int> restricted;
    if (!parsePermissionJsonScript(answer->readAll(), &allowed, &restricted)) {
        setCriticalState(unreadableText);
        return PermissionOutcome::Refused;
    }
    if (allowed)
        return PermissionOutcome::Granted;
    setCriticalState(refusedText);
    if (!restricted.isEmpty())
        emit infoChanged(tr("Restricted pages: %1").arg(WebApiConstructor::listToString(restricted)));
    return PermissionOutcome::Refused;
}

void CommonTask::askPermission(const QString& status, QNetworkReply* request, const std::function<void()>& answered)
{
    setState(status);
    permissionReply = request;
    connect(permissionReply, &QNetworkReply::finished, this, answered);
}

void CommonTask::readPermission(const QString& unreadableText, const QString& refusedText,
                                const QStateMachine* machine, QAbstractState* state, const std::function<void()>& ask,
                                const std::function<void()>& granted, const std::function<void()>& refused)
{
    QNetworkReply* answer = permissionReply;
    if (!answer)
        return;
    // The member is freed before a callback can store a new request in it. deleteLater() leaves
    // the answer alive until control is back in the event loop, so it can still be read below.
    permissionReply = nullptr;
    disconnect(answer, nullptr, this, nullptr);
    answer->deleteLater();

    switch (readPermissionReply(answer, unreadableText, refusedText)) {
    case PermissionOutcome::Repeat:
        retryLater(machine, state, ask);
        break;
    case PermissionOutcome::Granted:
        granted();
        break;
    case PermissionOutcome::Refused:
        refused();
        break;
    }
}

void CommonTask::retryLater(const QStateMachine* machine, QAbstractState* state, const std::function<void()>& step)
{
    // The task is the timer's context, so its destruction cancels the call and the captured
    // pointers are not used afterwards. The state is tested when the timer fires, since an abort
    // during the delay moves the machine on.
    QTimer::singleShot(retryDelayMs, this, [machine, state, step] {
        if (machine->configuration().contains(state))
            step();
    });
}
