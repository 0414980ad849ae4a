#ifndef LIRUNDA_OPERATIONS_DOWNLOADTASKWRITER_H
#define LIRUNDA_OPERATIONS_DOWNLOADTASKWRITER_H

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>

// Writes a download into a temporary file beside its target, on the file
// pool (pool()), in the order the pieces were handed over; puts the file in
// the target's place once told the download is complete, or removes it. The
// window's thread only hands data over and never waits for the disk; it
// bounds what waits here by queuedBytes().
//
// The signals come from a pool thread: connect them to an object of the
// window's thread, which gets them queued.
class QThreadPool;

class DownloadTaskWriter : public QObject, public std::enable_shared_from_this<DownloadTaskWriter>
{
    Q_OBJECT

public:
    // Buffers kept for reuse (takeSpare()); each holds one piece.
    static const std::size_t maxSpares = 4;
    // The threads of pool(): downloads at once seldom exceed them; more wait
    // their turn.
    static const int fileThreadCount = 2;

    static std::shared_ptr<DownloadTaskWriter> create(const QString& target);
    ~DownloadTaskWriter() override;

    void append(QByteArray data);
    // Writes what is queued, syncs the file and puts it in the target's
    // place; then committed(), or failed().
    void commit();
    // Drops what is queued and the temporary file; the target stays as it
    // was. It wins over a commit that has not begun.
    void discard();
    // Handed over and not yet written.
    qint64 queuedBytes() const;
    // A buffer that held data already written, for the next piece: its
    // memory is in place, so filling it costs no page faults. Null when
    // there is none.
    QByteArray takeSpare();

    // Writes all of the data to the descriptor; false with the system's
    // message when the file refuses some of it.
    static bool writeAll(int fd, const char* data, qint64 size, QString* error);

    // The threads of the downloads' file work (writing, syncing, replacing
    // and removing files): a few of their own, so that a slow disk never
    // takes the global pool's threads, which render pages and thumbnails.
    static QThreadPool* pool();
    // Waits at most msecs for the file work queued and running; true when
    // all is done. For the end of the program, which waits no longer.
    static bool waitForFileWork(int msecs);

signals:
    // Data has reached the file; there may be room for more.
    void written(qint64 total);
    // The file cannot be made or written: the system's message.
    void failed(QString reason);
    void committed(qint64 total);

private:
    enum class Ending { None, Commit, Discard };

    explicit DownloadTaskWriter(const QString& target);
    void scheduleLocked();
    void drain();
    bool openTemporary();
    void writeBatch(std::deque<QByteArray>& batch);
    void completeFile();
    void removeTemporary();
    void fail(const QString& reason);

    mutable QMutex m_mutex;
    std::deque<QByteArray> m_queue;
    std::deque<QByteArray> m_spares;
    qint64 m_queued = 0;
    Ending m_ending = Ending::None;
    bool m_scheduled = false;

    // Touched only by the drain, which runs once at a time.
    const QString m_target;
    QString m_final; // the target, a link followed
    QString m_temporary;
    int m_fd = -1;
    qint64 m_total = 0;
    bool m_broken = false;
    bool m_ended = false;
};

#endif
