#include "operations/DownloadTaskWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemMessage(int code)
{
    return qt_error_string(code);
}

// "name.Xk3v9q": beside the target, so that putting it in the target's
// place is a rename within one folder.
QString temporaryNameFor(const QString& target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = target + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
    return name;
}

} // namespace

std::shared_ptr<DownloadTaskWriter> DownloadTaskWriter::create(const QString& target)
{
    std::shared_ptr<DownloadTaskWriter> writer(new DownloadTaskWriter(target));
    // Its signals come from pool threads and it takes no events: it belongs
    // to no thread, and whichever thread lets go of it last deletes it.
    writer->moveToThread(nullptr);
    return writer;
}

DownloadTaskWriter::DownloadTaskWriter(const QString& target)
    : m_target(target)
{
}

DownloadTaskWriter::~DownloadTaskWriter()
{
    removeTemporary();
}

void DownloadTaskWriter::append(QByteArray data)
{
    if (data.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    if (m_ending != Ending::None)
        return;
    m_queued += data.size();
    m_queue.push_back(std::move(data));
    scheduleLocked();
}

void DownloadTaskWriter::commit()
{
    QMutexLocker lock(&m_mutex);
    if (m_ending != Ending::None)
        return;
    m_ending = Ending::Commit;
    scheduleLocked();
}

void DownloadTaskWriter::discard()
{
    QMutexLocker lock(&m_mutex);
    if (m_ending == Ending::Discard)
        return;
    m_ending = Ending::Discard;
    scheduleLocked();
}

qint64 DownloadTaskWriter::queuedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_queued;
}

QByteArray DownloadTaskWriter::takeSpare()
{
    QMutexLocker lock(&m_mutex);
    if (m_spares.empty())
        return QByteArray();
    QByteArray spare = std::move(m_spares.back());
    m_spares.pop_back();
    return spare;
}

void DownloadTaskWriter::scheduleLocked()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    std::shared_ptr<DownloadTaskWriter> self = shared_from_this();
    pool()->start([self] { self->drain(); });
}

// One drain at a time takes what is queued, batch by batch, then the end
// asked for; it stops when nothing is left.
void DownloadTaskWriter::drain()
{
    for (;;) {
        std::deque<QByteArray> batch;
        Ending ending = Ending::None;
        {
            QMutexLocker lock(&m_mutex);
            if (m_ended || m_ending == Ending::Discard) {
                m_queue.clear();
                m_queued = 0;
                ending = m_ended ? Ending::None : Ending::Discard;
            } else if (!m_queue.empty()) {
                batch.swap(m_queue);
            } else {
                ending = m_ending;
            }
            if (batch.empty() && ending == Ending::None) {
                m_scheduled = false;
                return;
            }
        }
        if (ending == Ending::Discard) {
            removeTemporary();
            m_ended = true;
        } else if (ending == Ending::Commit) {
            completeFile();
            m_ended = true;
        } else {
            writeBatch(batch);
        }
    }
}

void DownloadTaskWriter::writeBatch(std::deque<QByteArray>& batch)
{
    qint64 bytes = 0;
    for (const QByteArray& piece : batch)
        bytes += piece.size();
    if (openTemporary()) {
        for (const QByteArray& piece : batch) {
            QString error;
            if (!writeAll(m_fd, piece.constData(), piece.size(), &error)) {
                fail(error);
                break;
            }
            m_total += piece.size();
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        m_queued -= bytes;
        while (!batch.empty() && m_spares.size() < maxSpares && m_ending == Ending::None) {
            m_spares.push_back(std::move(batch.front()));
            batch.pop_front();
        }
    }
    if (!m_broken)
        emit written(m_total);
}

bool DownloadTaskWriter::openTemporary()
{
    if (m_broken)
        return false;
    if (m_fd >= 0)
        return true;
    // A link chosen as the target stays a link: the file it leads to is
    // the one replaced.
    const QString resolved = QFileInfo(m_target).canonicalFilePath();
    m_final = resolved.isEmpty() ? m_target : resolved;
    const QByteArray target = QFile::encodeName(m_final);
    struct stat existing {};
    const bool replaces = ::stat(target.constData(), &existing) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = temporaryNameFor(m_final);
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            fail(systemMessage(errno));
            return false;
        }
        // The file that takes the target's place keeps the target's modes.
        if (replaces)
            (void)::fchmod(fd, existing.st_mode & 07777);
        m_fd = fd;
        m_temporary = name;
        return true;
    }
    fail(systemMessage(EEXIST));
    return false;
}

// The data reaches the disk before the file takes the target's place; then
// the target is looked at, so that a folder that went away meanwhile is
// never reported as a saved file.
void DownloadTaskWriter::completeFile()
{
    if (!openTemporary())
        return;
    struct stat written {};
    if (::fsync(m_fd) != 0 || ::fstat(m_fd, &written) != 0) {
        fail(systemMessage(errno));
        return;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        fail(systemMessage(errno));
        return;
    }
    const QByteArray temporary = QFile::encodeName(m_temporary);
    const QByteArray target = QFile::encodeName(m_final);
    if (::rename(temporary.constData(), target.constData()) != 0) {
        fail(systemMessage(errno));
        return;
    }
    m_temporary.clear();
    struct stat placed {};
    if (::stat(target.constData(), &placed) != 0 || placed.st_dev != written.st_dev || placed.st_ino != written.st_ino
        || placed.st_size != m_total) {
        fail(systemMessage(ENOENT));
        return;
    }
    emit committed(m_total);
}

void DownloadTaskWriter::removeTemporary()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
}

void DownloadTaskWriter::fail(const QString& reason)
{
    if (m_broken)
        return;
    m_broken = true;
    emit failed(reason);
}

QThreadPool* DownloadTaskWriter::pool()
{
    // Never destroyed: the end of the program waits for its work only as
    // long as waitForFileWork() is given.
    static QThreadPool* const files = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(fileThreadCount);
        return made;
    }();
    return files;
}

bool DownloadTaskWriter::waitForFileWork(int msecs)
{
    return pool()->waitForDone(msecs);
}

bool DownloadTaskWriter::writeAll(int fd, const char* data, qint64 size, QString* error)
{
    // A full disk or a size limit often takes part of a write first and
    // refuses only the next one: that one has the reason.
    qint64 done = 0;
    while (done < size) {
        const ssize_t step = ::write(fd, data + done, size_t(qMin<qint64>(size - done, 1 << 30)));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            if (error)
                *error = systemMessage(step < 0 ? errno : EIO);
            return false;
        }
        done += step;
    }
    return true;
}
