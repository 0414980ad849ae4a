#include "operations/DownloadTask.h"

#include "network/NetworkReplyEx.h"
#include "network/WebPageProxy.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"

#include <QDir>
#include <QNetworkReply>

namespace {
// Read and written in pieces, so that a chunk is never held twice whole.
const qint64 pieceBytes = 1024 * 1024;

// The reply of the hop whose body arrives now: a reply that follows
// redirects itself passes on no arrivals of data.
QNetworkReply* arrivingReply(QNetworkReply* source)
{
    if (auto* hops = qobject_cast<NetworkReplyEx*>(source))
        return hops->internalReply();
    return source;
}
} // namespace

DownloadTask::DownloadTask(const QUrl& url, const QString& fileName, WebApiProtocolReply* reply, QObject* parent)
    : CommonTask(url, parent)
    , m_fileName(fileName)
    , file(fileName)
{
    this->reply = reply;
    // One owner: the reply handed over is the task's from now on.
    if (reply)
        reply->setParent(this);
    fileOpened = file.open(QIODevice::WriteOnly);
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(downloadRetryDelayMs);
    connect(&retryTimer, &QTimer::timeout, this, &DownloadTask::start);
    QTimer::singleShot(0, this, &DownloadTask::start);
}

DownloadTask::~DownloadTask()
{
    // An uncommitted file is discarded with the QSaveFile; the target stays.
    releaseReply(reply);
}

int DownloadTask::type() const
{
    return 2;
}

int DownloadTask::maximumProgressValue() const
{
    return maximum;
}

bool DownloadTask::isValid() const
{
    return fileOpened;
}

QString DownloadTask::smartBytes(qint64 bytes)
{
    const QString units[] = { tr("b"), tr("Kb"), tr("Mb"), tr("Gb"), tr("Tb") };
    double value = double(bytes);
    int unit = 0;
    while (value > 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    value = double(qRound64(value * 100)) / 100.0;
    return QStringLiteral("%1 %2").arg(value, 0, 'g', -1).arg(units[unit]);
}

void DownloadTask::start()
{
    if (abandoned || ended)
        return;
    if (!reply) {
        reply = WebApiConstructor::downloadReply(url);
        if (reply)
            reply->setParent(this);
    }
    if (!reply) {
        notifyAboutNetworkError(nullptr);
        end();
        return;
    }
    watchReply();
    if (reply->isFinished())
        processDocumentReply();
}

void DownloadTask::watchReply()
{
    WebApiProtocolReply* emitter = reply->signalEmmiter();
    connect(emitter, &WebApiProtocolReply::downloadProgress, this, &DownloadTask::processDownloadProgress,
            Qt::UniqueConnection);
    connect(emitter, &WebApiProtocolReply::finished, this, &DownloadTask::processDocumentReply, Qt::UniqueConnection);
    watchArrivals();
    // The page that owned a handed-over reply may go away with it.
    if (QNetworkReply* original = reply->originalReply())
        connect(original, &QObject::destroyed, this, &DownloadTask::processLostReply, Qt::UniqueConnection);
}

// Progress is signalled at most every 100 ms, in which a fast network brings
// far more than a chunk: the chunk rule is also applied as data arrives.
void DownloadTask::watchArrivals()
{
    if (QNetworkReply* arriving = arrivingReply(reply->originalReply()))
        connect(arriving, &QIODevice::readyRead, this, &DownloadTask::processArrivedData, Qt::UniqueConnection);
}

void DownloadTask::forgetReply()
{
    if (!reply)
        return;
    disconnect(reply->signalEmmiter(), nullptr, this, nullptr);
    if (QNetworkReply* original = reply->originalReply()) {
        disconnect(original, nullptr, this, nullptr);
        if (QNetworkReply* arriving = arrivingReply(original))
            disconnect(arriving, nullptr, this, nullptr);
    }
}

void DownloadTask::processDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (bytesTotal <= 0 || !reply || fileFailed)
        return;
    const int rounded = qRound(double(bytesReceived) * 100.0 / double(bytesTotal) - 0.5);
    const unsigned int percent = unsigned(qMax(0, rounded));

    // A redirect leads to another hop, whose data is followed from now on.
    watchArrivals();
    if (bytesReceived - writtenBytes >= chunkThreshold && !writeChunk())
        return;
    if (percent > shownPercent) {
        shownPercent = percent;
        emit progress(percent);
        emit infoChanged(tr("Downloaded: %1 from %2").arg(smartBytes(bytesReceived), smartBytes(bytesTotal)));
    }
}

void DownloadTask::processArrivedData()
{
    if (!reply || fileFailed || ended)
        return;
    // Only a download of known size is written in chunks.
    auto* arriving = qobject_cast<QNetworkReply*>(sender());
    if (!arriving || arriving->header(QNetworkRequest::ContentLengthHeader).toLongLong() <= 0)
        return;
    QNetworkReply* source = reply->originalReply();
    if (source && source->bytesAvailable() >= chunkThreshold)
        writeChunk();
}

bool DownloadTask::writeChunk()
{
    QNetworkReply* source = reply->originalReply();
    if (!source || source->bytesAvailable() <= 0)
        return true;
    if (!fileOpened) {
        reportWriteFailure(file.errorString());
        return false;
    }
    return writeAvailable(source);
}

bool DownloadTask::writeAvailable(QNetworkReply* source)
{
    while (source->bytesAvailable() > 0) {
        const QByteArray piece = source->read(qMin(source->bytesAvailable(), pieceBytes));
        if (piece.isEmpty())
            break;
        if (file.write(piece) != piece.size()) {
            reportWriteFailure(file.errorString());
            return false;
        }
        writtenBytes += piece.size();
    }
    return true;
}

// The file cannot take the data: the download stops, and the reason is the
// last word (the reply's cancellation is not reported as a network error).
void DownloadTask::reportWriteFailure(const QString& reason)
{
    fileFailed = true;
    setCriticalState(tr("Unable to write data to file: %1").arg(QDir::toNativeSeparators(m_fileName)));
    if (!reason.isEmpty())
        emit infoChanged(reason);
    if (reply && reply->isRunning()) {
        reply->abort();
        return;
    }
    end();
}

void DownloadTask::processDocumentReply()
{
    if (!reply || ended)
        return;
    forgetReply();
    if (fileFailed) {
        end();
        return;
    }

    QNetworkReply* source = reply->originalReply();
    const QNetworkReply::NetworkError code = reply->error();
    if (code != QNetworkReply::NoError || !source) {
        if (source && writtenBytes == 0 && takeRetry(code)) {
            releaseReply(reply);
            retryTimer.start();
            return;
        }
        notifyAboutNetworkError(source);
        end();
        return;
    }

    if (!fileOpened) {
        reportWriteFailure(file.errorString());
        return;
    }
    if (!writeAvailable(source))
        return;
    if (!file.commit()) {
        reportWriteFailure(file.errorString());
        return;
    }
    emit progress(100);
    const QString size = smartBytes(writtenBytes);
    emit infoChanged(tr("Downloaded: %1 from %1").arg(size));
    emit statusChanged(tr("Download completed"));
    emit successfulFinished();
    end();
}

void DownloadTask::processLostReply()
{
    if (ended || abandoned)
        return;
    forgetReply();
    notifyAboutNetworkError(nullptr);
    end();
}

void DownloadTask::end()
{
    if (ended)
        return;
    ended = true;
    file.cancelWriting();
    emit finished();
}

void DownloadTask::abort()
{
    if (abandoned || ended)
        return;
    abandoned = true;
    retryTimer.stop();
    file.cancelWriting();
    if (reply) {
        forgetReply();
        if (QNetworkReply* original = reply->originalReply())
            WebPageProxy::setAbortIgnoreReply(original);
        reply->abort();
    }
    // Nobody waits for the end of an aborted download to release it.
    deleteLater();
}
