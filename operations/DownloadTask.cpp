#include "operations/DownloadTask.h"

#include "network/NetworkReplyEx.h"
#include "network/WebPageProxy.h"
#include "operations/DownloadTaskWriter.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"

#include <QDir>
#include <QNetworkReply>

namespace {
// A piece a turn (DownloadTask::pieceBytes). Taking data from a reply costs
// the window's thread far more than copying it (the reply lets go of what
// was read), some ms per MiB at loopback speed; a quarter of a MiB keeps
// each turn short, and several turns that come back to back short together.
const qint64 turnBytes = DownloadTask::pieceBytes;

// The reply of the hop whose body arrives now: a reply that follows
// redirects itself passes on no arrivals of data.
QNetworkReply* arrivingReply(QNetworkReply* source)
{
    if (auto* hops = qobject_cast<NetworkReplyEx*>(source))
        return hops->internalReply();
    return source;
}

// A piece of what the reply holds, read into the given buffer (one the
// writer is done with, when it has one). A reply that follows redirects
// keeps nothing itself unless someone read through it: its hop's data is
// taken directly.
QByteArray takePiece(QNetworkReply* source, QNetworkReply* arriving, QByteArray buffer)
{
    const qint64 ownBuffered = source == arriving ? 0 : source->bytesAvailable() - arriving->bytesAvailable();
    QNetworkReply* from = ownBuffered > 0 ? source : arriving;
    const qint64 wanted = qMin(from->bytesAvailable(), DownloadTask::pieceBytes);
    if (wanted <= 0)
        return QByteArray();
    buffer.resize(int(DownloadTask::pieceBytes));
    const qint64 read = from->read(buffer.data(), wanted);
    if (read <= 0)
        return QByteArray();
    buffer.resize(int(read));
    return buffer;
}

// Only the body of an answer that delivers the document goes to the file:
// not that of a redirect, nor an error page.
bool deliversDocument(const QNetworkReply* arriving)
{
    if (!arriving || arriving->error() != QNetworkReply::NoError)
        return false;
    const QVariant status = arriving->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}
} // namespace

DownloadTask::DownloadTask(const QUrl& url, const QString& fileName, WebApiProtocolReply* reply, QObject* parent)
    : CommonTask(url, parent)
    , m_fileName(fileName)
    , writer(DownloadTaskWriter::create(fileName))
{
    this->reply = reply;
    // One owner: the reply handed over is the task's from now on.
    if (reply)
        reply->setParent(this);
    connect(writer.get(), &DownloadTaskWriter::written, this, &DownloadTask::scheduleTake);
    connect(writer.get(), &DownloadTaskWriter::failed, this, &DownloadTask::processWriteFailure);
    connect(writer.get(), &DownloadTaskWriter::committed, this, &DownloadTask::processFileCompleted);
    retryTimer.setSingleShot(true);
    // Never early, as a coarse timer may be: a repeat comes 2 s after the
    // failure.
    retryTimer.setTimerType(Qt::PreciseTimer);
    retryTimer.setInterval(downloadRetryDelayMs);
    connect(&retryTimer, &QTimer::timeout, this, &DownloadTask::start);
    QTimer::singleShot(0, this, &DownloadTask::start);
}

DownloadTask::~DownloadTask()
{
    // An uncompleted file goes, on the pool; the target stays.
    writer->discard();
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
    return !fileFailed;
}

qint64 DownloadTask::queuedBytes() const
{
    return writer->queuedBytes();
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
    else
        scheduleTake();
}

void DownloadTask::watchReply()
{
    WebApiProtocolReply* emitter = reply->signalEmmiter();
    connect(emitter, &WebApiProtocolReply::downloadProgress, this, &DownloadTask::processDownloadProgress,
            Qt::UniqueConnection);
    connect(emitter, &WebApiProtocolReply::finished, this, &DownloadTask::processDocumentReply, Qt::UniqueConnection);
    // A redirect leads to another hop, whose data is followed from its head on.
    connect(emitter, &WebApiProtocolReply::metaDataChanged, this, &DownloadTask::watchArrivals, Qt::UniqueConnection);
    watchArrivals();
    if (QNetworkReply* original = reply->originalReply()) {
        // What waits in the reply is bounded: beyond it the network waits.
        original->setReadBufferSize(readBufferBytes);
        // Its data is taken in turns after its end too: it stays until the
        // task lets go of its wrapper, which deletes it.
        QObject::disconnect(original, &QNetworkReply::finished, original, &QObject::deleteLater);
        watchLoss();
    }
}

// The page that owned a handed-over reply may go away with it.
void DownloadTask::watchLoss()
{
    if (QNetworkReply* original = reply ? reply->originalReply() : nullptr)
        connect(original, &QObject::destroyed, this, &DownloadTask::processLostReply, Qt::UniqueConnection);
}

void DownloadTask::watchArrivals()
{
    if (!reply)
        return;
    if (QNetworkReply* arriving = arrivingReply(reply->originalReply()))
        connect(arriving, &QIODevice::readyRead, this, &DownloadTask::scheduleTake, Qt::UniqueConnection);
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
    watchArrivals();
    const int rounded = qRound(double(bytesReceived) * 100.0 / double(bytesTotal) - 0.5);
    const unsigned int percent = unsigned(qMax(0, rounded));
    if (percent > shownPercent) {
        shownPercent = percent;
        emit progress(percent);
        emit infoChanged(tr("Downloaded: %1 from %2").arg(smartBytes(bytesReceived), smartBytes(bytesTotal)));
    }
}

// Data arrived, the writer has made room, or there is more than one turn's
// share: it is taken in the next turn of the event loop, a few MiB a turn,
// so that the loop keeps turning however fast the data comes.
void DownloadTask::scheduleTake()
{
    if (takeScheduled)
        return;
    takeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        takeScheduled = false;
        takeData();
    });
}

void DownloadTask::takeData()
{
    if (!reply || fileFailed || ended || abandoned || completing)
        return;
    QNetworkReply* source = reply->originalReply();
    QNetworkReply* arriving = arrivingReply(source);
    if (!source || !deliversDocument(arriving))
        return;
    qint64 taken = 0;
    while (writer->queuedBytes() < writeQueueBytes && taken < turnBytes && source->bytesAvailable() > 0) {
        QByteArray piece = takePiece(source, arriving, writer->takeSpare());
        if (piece.isEmpty())
            break;
        taken += piece.size();
        writtenBytes += piece.size();
        writer->append(std::move(piece));
    }
    if (source->bytesAvailable() > 0) {
        // With the writer full, its next report brings the task back.
        if (writer->queuedBytes() < writeQueueBytes)
            scheduleTake();
        return;
    }
    if (draining) {
        completing = true;
        writer->commit();
    }
}

// The file cannot take the data: the download stops, and the reason is the
// last word (the reply's cancellation is not reported as a network error).
void DownloadTask::processWriteFailure(const QString& reason)
{
    if (ended || abandoned)
        return;
    fileFailed = true;
    setCriticalState(tr("Unable to write data to file: %1").arg(QDir::toNativeSeparators(m_fileName)));
    if (!reason.isEmpty())
        emit infoChanged(reason);
    if (reply && reply->isRunning())
        reply->abort();
    end();
}

void DownloadTask::processDocumentReply()
{
    if (!reply || ended || draining)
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
    // What the reply still holds goes to the file in turns; then the file is
    // completed.
    draining = true;
    watchLoss();
    scheduleTake();
}

void DownloadTask::processFileCompleted(qint64 total)
{
    if (ended || abandoned)
        return;
    emit progress(100);
    const QString size = smartBytes(total);
    emit infoChanged(tr("Downloaded: %1 from %1").arg(size));
    emit statusChanged(tr("Download completed"));
    emit successfulFinished();
    end();
}

void DownloadTask::processLostReply()
{
    if (ended || abandoned || completing || !reply)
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
    retryTimer.stop();
    writer->discard();
    emit finished();
}

void DownloadTask::abort()
{
    if (abandoned || ended)
        return;
    abandoned = true;
    retryTimer.stop();
    writer->discard();
    if (reply) {
        forgetReply();
        if (QNetworkReply* original = reply->originalReply())
            WebPageProxy::setAbortIgnoreReply(original);
        reply->abort();
    }
    // Nobody waits for the end of an aborted download to release it.
    deleteLater();
}
