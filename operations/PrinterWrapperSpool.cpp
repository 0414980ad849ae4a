// The document being printed: a PDF of our own, drawn with the chosen
// printer's page layout and resolution, that is handed on only once it ended
// well. It is a file without a name (a copy of the service's pages must not
// stay on disk, whatever ends the program): made nameless, or unlinked at
// once where the file system cannot, and read through its descriptor; a
// document printed into a file gets its name only when it takes the file's
// place.
#include "operations/PrinterWrapper.h"

#include "operations/PrinterThread.h"
#include "platform/PdfSpliceKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mode a file the user's programs create gets: 0666 less the umask.
// Read from the process's status, since asking umask() means changing it
// for every thread for a moment.
mode_t newFileMode()
{
    static const mode_t mode = [] {
        mode_t mask = 022;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = status.readAll().split('\n');
            for (const QByteArray& line : lines) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        mask = mode_t(value & 0777);
                }
            }
        }
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// The path through which this process opens a file it holds open.
QByteArray descriptorPath(const QFile& file)
{
    return "/proc/self/fd/" + QByteArray::number(file.handle());
}

// An open file in folder that has no name, owned by parent. Where the file
// system makes such files (O_TMPFILE) it can be given one later (linkable);
// elsewhere the file is made with a name that goes at once.
std::unique_ptr<QFile> openNameless(const QString& folder, QObject* parent, bool* linkable)
{
    const QByteArray path = QFile::encodeName(folder);
    int fd = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    *linkable = fd >= 0;
    if (fd < 0) {
        QByteArray pattern = path + "/lirunda-print-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        ::unlink(pattern.constData());
    }
    std::unique_ptr<QFile> file(new QFile(parent));
    if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

// A name beside target that nothing has: "target.Xk3v9q".
QByteArray besideName(const QString& target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = target + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
    return QFile::encodeName(name);
}

// A new file beside target, under a name nothing has, with the mode; its
// descriptor, or -1 with errno set.
int createBeside(const QString& target, mode_t mode, QByteArray* name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = besideName(target);
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Copies the whole of from into the descriptor.
bool copyInto(QFile* from, int fd)
{
    QFile copy;
    bool copied = copy.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) && from->seek(0);
    while (copied && !from->atEnd()) {
        const QByteArray chunk = from->read(1 << 20);
        copied = !chunk.isEmpty() && copy.write(chunk) == chunk.size();
    }
    return copied && copy.flush();
}

// The file at name (beside target) takes target's place; it goes when it
// cannot. False with the reason.
bool renameOver(const QByteArray& name, const QString& target, QString* reason)
{
    if (::rename(name.constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    *reason = QStringLiteral("cannot replace %1: %2").arg(target, qt_error_string(errno));
    ::unlink(name.constData());
    return false;
}

// The nameless file takes target's place with the given mode: it gets a
// fresh name beside target (linked where it can be, else copied there) and
// is renamed over target. False with the reason.
bool placeAs(QFile* file, bool linkable, const QString& target, mode_t mode, QString* reason)
{
    QByteArray name;
    if (linkable) {
        bool linked = ::fchmod(file->handle(), mode) == 0;
        for (int attempt = 0; attempt < 100 && linked; ++attempt) {
            name = besideName(target);
            if (::linkat(AT_FDCWD, descriptorPath(*file).constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW)
                == 0)
                return renameOver(name, target, reason);
            linked = errno == EEXIST;
        }
        *reason = QStringLiteral("cannot write beside %1: %2").arg(target, qt_error_string(errno));
        return false;
    }
    const int fd = createBeside(target, mode, &name);
    if (fd < 0) {
        *reason = QStringLiteral("cannot write beside %1: %2").arg(target, qt_error_string(errno));
        return false;
    }
    const bool copied = ::fchmod(fd, mode) == 0 && copyInto(file, fd);
    const int error = errno;
    ::close(fd);
    if (!copied) {
        ::unlink(name.constData());
        *reason = QStringLiteral("cannot write beside %1: %2").arg(target, qt_error_string(error));
        return false;
    }
    return renameOver(name, target, reason);
}

// The pages of first (firstPages of them), then those of second, into
// the file at output: false when any page cannot be read or output not
// written.
bool joinPdfs(QFile* first, int firstPages, QFile* second, int secondPages, const QByteArray& output)
{
    QFile* files[2] = { first, second };
    const int counts[2] = { firstPages, secondPages };
    PdfSpliceInput* inputs[2] = { nullptr, nullptr };
    const PdfSpliceKit& kit = PdfSpliceKit::standard();
    bool readable = true;
    for (int i = 0; i < 2 && readable; ++i) {
        uchar* data = files[i]->size() > 0 ? files[i]->map(0, files[i]->size()) : nullptr;
        inputs[i] = data ? kit.openInputMem(data, std::size_t(files[i]->size())) : nullptr;
        readable = inputs[i] != nullptr;
    }
    PdfSpliceOutput* joined = nullptr;
    if (readable)
        joined = kit.openOutput(output.constData(), qMax(kit.getPDFVersion(inputs[0]), kit.getPDFVersion(inputs[1])));
    bool complete = joined != nullptr;
    for (int i = 0; i < 2 && complete; ++i) {
        for (int page = 1; page <= counts[i] && complete; ++page)
            complete = kit.addPage(inputs[i], page, joined) == 1;
    }
    if (joined)
        complete = kit.closeOutput(joined) == 1 && complete;
    kit.closeInput(inputs[0]);
    kit.closeInput(inputs[1]);
    return complete;
}

} // namespace

bool PrinterWrapper::openSpool()
{
    discardSpool();
    const QString target = m_printer->outputFileName();
    // Without a file a PDF printer has nowhere to write, as Qt's own has not.
    if (target.isEmpty()
        && (m_printer->printerName().isEmpty() || m_printer->outputFormat() == QPrinter::PdfFormat))
        return false;
    // A file's document is made beside it, so that putting it in place is
    // a link and a rename on the same disk; a queue's in the temporary
    // folder.
    const QString folder = target.isEmpty() ? QDir::tempPath() : QFileInfo(target).absolutePath();
    m_spoolFile = openNameless(folder, this, &m_spoolLinkable);
    if (!m_spoolFile)
        return false;
    m_spoolWriter.reset(new QPdfWriter(m_spoolFile.get()));
    m_spoolWriter->setParent(this);
    m_spoolWriter->setResolution(m_printer->resolution());
    m_spoolWriter->setPageLayout(m_printer->pageLayout());
    m_spoolWriter->setTitle(m_printer->docName());
    m_spoolWriter->setCreator(m_printer->creator());
    if (!m_painter->begin(m_spoolWriter.get())) {
        discardSpool();
        return false;
    }
    m_spoolPages = 1;
    return true;
}

void PrinterWrapper::discardSpool()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_spoolWriter.reset();
    // The file has no name: closing it leaves nothing of it.
    m_spoolFile.reset();
}

bool PrinterWrapper::closeSpool(QString* reason)
{
    if (!m_spoolFile || !m_painter->isActive()) {
        *reason = QStringLiteral("no document is open");
        discardSpool();
        return false;
    }
    const bool ended = m_painter->end();
    m_spoolWriter.reset();
    if (!ended || !m_spoolFile->flush() || m_spoolFile->error() != QFileDevice::NoError) {
        *reason = QStringLiteral("the document could not be written: ") + m_spoolFile->errorString();
        discardSpool();
        return false;
    }
    if (PrinterThread::isInterrupted()) {
        *reason = QStringLiteral("the document was abandoned");
        discardSpool();
        return false;
    }
    const QString target = m_printer->outputFileName();
    const bool delivered = target.isEmpty() ? deliverToQueue(reason) : deliverToFile(target, reason);
    discardSpool();
    return delivered;
}

// The document takes the file's place whole, or, when this wrapper printed
// into the same file before, the file's pages and then the document's do.
bool PrinterWrapper::deliverToFile(const QString& target, QString* reason)
{
    struct stat existing {};
    const bool exists = ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    // Temporary files are the owner's alone; the file takes the mode an
    // existing file had, else the one a new file would get.
    const mode_t mode = exists ? existing.st_mode & 07777 : newFileMode();
    if (exists && m_writtenFile == QFileInfo(target).absoluteFilePath()) {
        // The kit writes by name: the joined document has one beside the
        // target while it is written.
        QFile earlier(target);
        QByteArray joined;
        const int fd = earlier.open(QIODevice::ReadOnly) ? createBeside(target, mode, &joined) : -1;
        if (fd < 0) {
            *reason = QStringLiteral("cannot write beside %1").arg(target);
            return false;
        }
        ::close(fd);
        if (!joinPdfs(&earlier, m_writtenPages, m_spoolFile.get(), m_spoolPages, joined)
            || ::chmod(joined.constData(), mode) != 0) {
            ::unlink(joined.constData());
            *reason = QStringLiteral("cannot add the pages to %1").arg(target);
            return false;
        }
        if (!renameOver(joined, target, reason))
            return false;
        m_writtenPages += m_spoolPages;
        return true;
    }
    if (!placeAs(m_spoolFile.get(), m_spoolLinkable, target, mode, reason))
        return false;
    m_writtenPages = m_spoolPages;
    m_writtenFile = QFileInfo(target).absoluteFilePath();
    return true;
}
