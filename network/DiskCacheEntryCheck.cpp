#include "network/DiskCacheEntryCheck.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QVariant>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Far more than any real response carries.
const quint32 maxHeaders = 1000;
const quint32 maxAttributes = 64;
// zlib's deflate gives at most about 1:1032.
const qint64 maxInflation = 1032;

// Attributes hold plain values; a stored variant of any other type (an
// image, a user type, a list) makes the reader do far more than read.
bool isPlainVariantType(quint32 type)
{
    switch (type) {
    case QMetaType::UnknownType: // a null QVariant
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QUrl:
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return true;
    default:
        return false;
    }
}

bool isAttributeKey(qint64 key)
{
    return key >= 0 && key <= QNetworkRequest::UserMax;
}

bool canWriteDate(const QDateTime& date)
{
    // Qt writes a date's time zone through the zone's own data, which an
    // invalid zone does not have.
    return date.timeSpec() != Qt::TimeZone || date.timeZone().isValid();
}

// The head of a cache file, read into memory, and a stream over it: the
// metadata, the flag and the compressed body's framing. Every length is
// checked against what the file may hold before anything of it is read.
// First only the start of a large file is read; what reaches past it asks
// for the whole head, up to its bound.
// A file up to this size is read whole at once; of a larger one first this
// much of its head.
const qint64 smallFileBytes = 32 * 1024;
const qint64 firstHeadBytes = 8 * 1024;

class Head
{
public:
    Head(const QByteArray& bytes, qint64 fileBytes)
        : m_bytes(bytes)
        , m_fileBytes(fileBytes)
    {
        m_buffer.setBuffer(&m_bytes);
        m_buffer.open(QIODevice::ReadOnly);
        in.setDevice(&m_buffer);
    }

    // All that the file can put in its head is here.
    bool whole() const { return m_bytes.size() >= qMin(m_fileBytes, DiskCacheEntryCheck::maxHeaderBytes + 8); }
    // A read went past what is here, within the file and the bound.
    bool needsMore() const { return m_needsMore; }

    bool fine()
    {
        if (in.status() == QDataStream::ReadPastEnd && !whole())
            m_needsMore = true;
        return in.status() == QDataStream::Ok && m_buffer.pos() <= DiskCacheEntryCheck::maxHeaderBytes;
    }

    // Whether the byte array or string that comes next (its length, then
    // its bytes, as QDataStream writes both) lies within the header's bound
    // and the file: a length of gigabytes in a small or sparse file is
    // refused before anything of it is read or allocated.
    bool nextFits()
    {
        const qint64 at = m_buffer.pos();
        quint32 length = 0;
        in >> length;
        if (!fine() || !m_buffer.seek(at))
            return false;
        if (length == 0xffffffffu) // a null array or string
            return true;
        const qint64 end = at + 4 + qint64(length);
        // Past what was read but within the file: the read that follows
        // asks for more.
        return end <= qMin(DiskCacheEntryCheck::maxHeaderBytes, m_fileBytes);
    }

    bool readBytes(QByteArray* bytes)
    {
        if (!nextFits())
            return false;
        in >> *bytes;
        return fine();
    }

    qint64 pos() const { return m_buffer.pos(); }
    bool seek(qint64 at) { return m_buffer.seek(at); }
    qint64 fileBytes() const { return m_fileBytes; }
    const QByteArray& bytes() const { return m_bytes; }

    QDataStream in;

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    qint64 m_fileBytes;
    bool m_needsMore = false;
};

// A date as QDataStream writes it from Qt 5.2 on, read without letting Qt
// build its time zone: QTimeZone opens the zone's file by the name given.
bool checkDate(Head& head)
{
    qint64 julianDay = 0;
    quint32 milliseconds = 0;
    qint8 kind = 0;
    head.in >> julianDay >> milliseconds >> kind;
    if (!head.fine())
        return false;
    switch (kind) {
    case Qt::LocalTime:
    case Qt::UTC:
        return true;
    case Qt::OffsetFromUTC: {
        qint32 offset = 0;
        head.in >> offset;
        return head.fine();
    }
    case Qt::TimeZone: {
        if (!head.nextFits())
            return false;
        QString id;
        head.in >> id;
        // A zone of the system by its name only; the custom form that
        // carries its own offset is never written for a response.
        return head.fine() && id != QLatin1String("OffsetFromUtc") && QTimeZone::isTimeZoneIdAvailable(id.toUtf8());
    }
    default:
        return false;
    }
}

bool checkAttributes(Head& head)
{
    quint32 count = 0;
    head.in >> count;
    if (!head.fine() || count > maxAttributes)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        qint32 key = 0;
        head.in >> key;
        const qint64 at = head.pos();
        quint32 type = 0;
        qint8 isNull = 0;
        head.in >> type >> isNull;
        if (!head.fine() || !isAttributeKey(key) || !isPlainVariantType(type))
            return false;
        if (type == QMetaType::QDateTime) {
            if (!checkDate(head))
                return false;
            continue;
        }
        // Texts, byte arrays and URLs are stored with their length first.
        if ((type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QUrl) && !head.nextFits())
            return false;
        if (!head.seek(at))
            return false;
        QVariant value;
        head.in >> value;
        if (!head.fine())
            return false;
    }
    return true;
}

bool checkRawHeaders(Head& head, QNetworkCacheMetaData::RawHeaderList* headers)
{
    quint32 count = 0;
    head.in >> count;
    if (!head.fine() || count > maxHeaders)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray name;
        QByteArray value;
        if (!head.readBytes(&name) || !head.readBytes(&value))
            return false;
        headers->append({ name, value });
    }
    return true;
}

// Inflates the zlib stream that follows in the source into exactly
// `expected` bytes; a null array when the stream is damaged, ends early or
// would give more. Nothing beyond `expected` is ever produced or held.
QByteArray inflateExactly(QIODevice* source, qint64 packedBytes, qint64 expected)
{
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        return QByteArray();
    // One byte more than expected shows a stream that would give more.
    QByteArray out(int(expected) + 1, Qt::Uninitialized);
    QByteArray in(int(qMin<qint64>(packedBytes, 64 * 1024)), Qt::Uninitialized);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    qint64 left = packedBytes;
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.avail_in == 0) {
            const qint64 got = left > 0 ? source->read(in.data(), qMin<qint64>(in.size(), left)) : 0;
            if (got <= 0)
                break;
            left -= got;
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = uInt(got);
        }
        result = inflate(&stream, Z_NO_FLUSH);
        if (stream.avail_out == 0)
            break;
    }
    const qint64 made = out.size() - qint64(stream.avail_out);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || made != expected)
        return QByteArray();
    out.resize(int(expected));
    return out;
}

// Qt's reader takes the URL as Latin-1 text of its encoded form.
QUrl storedUrl(const QByteArray& encoded)
{
    return QUrl(QString::fromLatin1(encoded));
}

using Verdict = DiskCacheEntryCheck::Verdict;

Verdict checkHead(Head& head, const QString& path, const QUrl& url, qint64 maxBodyBytes,
                  DiskCacheEntryCheck::Entry* entry, bool readMetaData)
{
    QDataStream& in = head.in;
    qint32 fileMagic = 0;
    qint32 fileVersion = 0;
    qint32 streamVersion = 0;
    in >> fileMagic >> fileVersion >> streamVersion;
    if (!head.fine() || fileMagic != DiskCacheEntryCheck::magic || fileVersion != DiskCacheEntryCheck::version || streamVersion < QDataStream::Qt_5_2
        || streamVersion > in.version())
        return Verdict::Damaged;
    in.setVersion(streamVersion);

    // QNetworkCacheMetaData's fields in the order it streams them.
    const qint64 metaDataStart = head.pos();
    QByteArray encodedUrl;
    bool saveToDisk = false;
    QNetworkCacheMetaData::RawHeaderList headers;
    if (!head.readBytes(&encodedUrl) || !checkDate(head) || !checkDate(head))
        return Verdict::Damaged;
    in >> saveToDisk;
    if (!head.fine() || !checkAttributes(head) || !checkRawHeaders(head, &headers))
        return Verdict::Damaged;
    bool compressed = false;
    in >> compressed;
    const QUrl stored = storedUrl(encodedUrl);
    if (!head.fine() || !stored.isValid() || !path.endsWith(DiskCacheEntryCheck::relativePath(stored)))
        return Verdict::Damaged;

    const qint64 bodyStart = head.pos();
    qint64 bodyBytes = head.fileBytes() - bodyStart;
    if (compressed) {
        // qCompress's framing in a byte array: the length, then the inflated
        // length, then zlib's stream, no longer than zlib makes it for that
        // length.
        quint32 packed = 0;
        quint32 claimed = 0;
        in >> packed >> claimed;
        if (!head.fine() || packed < 4 || qint64(packed) != head.fileBytes() - bodyStart - 4)
            return Verdict::Damaged;
        bodyBytes = claimed;
        if (bodyBytes > DiskCacheEntryCheck::maxCompressedBody || (bodyBytes == 0 && packed != 4)
            || qint64(packed) - 4 > qint64(compressBound(uLong(bodyBytes)))
            || bodyBytes > (qint64(packed) - 4) * maxInflation + 1024)
            return Verdict::Damaged;
    }
    const qint64 announced = DiskCacheEntryCheck::contentLength(headers);
    if (bodyBytes > maxBodyBytes || (announced >= 0 && bodyBytes != announced))
        return Verdict::Damaged;
    // The file name is a hash of eight characters, cheap to match with
    // another URL: a sound entry of another URL is a miss, and stays.
    if (DiskCacheEntryCheck::key(stored) != DiskCacheEntryCheck::key(url))
        return Verdict::Missing;

    if (entry) {
        if (readMetaData) {
            // Sound so far: Qt's own reader gives the rest.
            head.seek(metaDataStart);
            in >> entry->metaData;
        }
        entry->compressed = compressed;
        entry->bodyBytes = bodyBytes;
        entry->bodyStart = bodyStart;
        entry->wholeFile = head.bytes().size() == head.fileBytes() ? head.bytes() : QByteArray();
    }
    return Verdict::Sound;
}

} // namespace

QByteArray DiskCacheEntryCheck::key(const QUrl& url)
{
    QUrl clean = url;
    clean.setPassword(QString());
    clean.setFragment(QString());
    return clean.toEncoded();
}

QString DiskCacheEntryCheck::relativePath(const QUrl& url)
{
    const QByteArray digest = QCryptographicHash::hash(key(url), QCryptographicHash::Sha1);
    // The first eight bytes in base 36, cut to eight characters; the folder
    // from the last of them.
    const qint64 first = qFromUnaligned<qint64>(digest.constData());
    const QByteArray id = QByteArray::number(first, 36).left(8);
    const uint folder = uint(uchar(id.at(id.size() - 1))) % 16;
    return QString::number(folder, 16) + QLatin1Char('/') + QLatin1String(id) + QLatin1String(".d");
}

QString DiskCacheEntryCheck::dataFolderName()
{
    return QStringLiteral("data") + QString::number(DiskCacheEntryCheck::version);
}

bool DiskCacheEntryCheck::openRegular(QFile* file, const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

DiskCacheEntryCheck::Verdict DiskCacheEntryCheck::check(QFile* file, const QString& path, const QUrl& url,
                                                        qint64 maxBodyBytes, Entry* entry, bool readMetaData)
{
    if (!openRegular(file, path)) {
        struct stat status = {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? Verdict::Damaged : Verdict::Missing;
    }
    const qint64 fileBytes = file->size();
    // A small file is read whole, its body with it; of a larger one first
    // what a head usually takes.
    qint64 window = fileBytes <= smallFileBytes ? fileBytes : firstHeadBytes;
    Verdict verdict = Verdict::Damaged;
    for (;;) {
        if (!file->seek(0))
            break;
        Head head(file->read(window), fileBytes);
        verdict = checkHead(head, path, url, maxBodyBytes, entry, readMetaData);
        if (!head.needsMore() || head.whole())
            break;
        window = qMin(fileBytes, maxHeaderBytes + 8);
    }
    if (verdict != Verdict::Sound)
        file->close();
    return verdict;
}

QByteArray DiskCacheEntryCheck::readBody(QFile* file, const Entry& entry)
{
    // From the file as the check read it, when it read it whole.
    QBuffer read;
    read.setData(entry.wholeFile);
    QIODevice* source = entry.wholeFile.isEmpty() ? static_cast<QIODevice*>(file) : &read;
    if (!source->isOpen() && !source->open(QIODevice::ReadOnly))
        return QByteArray();
    const qint64 fileBytes = source->size();
    if (!entry.compressed) {
        if (!source->seek(entry.bodyStart))
            return QByteArray();
        QByteArray body = source->read(entry.bodyBytes);
        if (body.size() != entry.bodyBytes)
            return QByteArray();
        return body.isNull() ? QByteArray("") : body;
    }
    // After the byte array's length and the inflated length, checked before.
    const qint64 packed = fileBytes - entry.bodyStart - 8;
    if (packed < 0 || !source->seek(entry.bodyStart + 8))
        return QByteArray();
    if (entry.bodyBytes == 0)
        return QByteArray("");
    return inflateExactly(source, packed, entry.bodyBytes);
}

qint64 DiskCacheEntryCheck::contentLength(const QNetworkCacheMetaData::RawHeaderList& headers)
{
    for (const QNetworkCacheMetaData::RawHeader& header : headers) {
        if (header.first.compare("content-length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = header.second.trimmed().toLongLong(&ok);
            return ok ? length : -1;
        }
    }
    return -1;
}

bool DiskCacheEntryCheck::canWrite(const QNetworkCacheMetaData& metaData)
{
    if (!canWriteDate(metaData.expirationDate()) || !canWriteDate(metaData.lastModified()))
        return false;
    const QNetworkCacheMetaData::AttributesMap attributes = metaData.attributes();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        if (!isAttributeKey(it.key()) || !isPlainVariantType(uint(it.value().userType()))
            || (it.value().userType() == QMetaType::QDateTime && !canWriteDate(it.value().toDateTime())))
            return false;
    }
    return true;
}
