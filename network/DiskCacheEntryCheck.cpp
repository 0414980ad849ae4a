#include "network/DiskCacheEntryCheck.h"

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

bool fine(const QDataStream& in)
{
    return in.status() == QDataStream::Ok && in.device()->pos() <= DiskCacheEntryCheck::maxHeaderBytes;
}

// Whether the byte array or string that comes next (its length, then its
// bytes, as QDataStream writes both) lies within the header and the file:
// read before anything of that length is, so that a length of gigabytes in
// a small or sparse file is refused without reading or allocating it.
bool nextFits(QDataStream& in)
{
    QIODevice* device = in.device();
    const qint64 at = device->pos();
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok || !device->seek(at))
        return false;
    if (length == 0xffffffffu) // a null array or string
        return true;
    return at + 4 + qint64(length) <= qMin(DiskCacheEntryCheck::maxHeaderBytes, device->size());
}

bool readBytes(QDataStream& in, QByteArray* bytes)
{
    if (!nextFits(in))
        return false;
    in >> *bytes;
    return fine(in);
}

// A date as QDataStream writes it from Qt 5.2 on, read without letting Qt
// build its time zone: QTimeZone opens the zone's file by the name given.
bool checkDate(QDataStream& in)
{
    qint64 julianDay = 0;
    quint32 milliseconds = 0;
    qint8 kind = 0;
    in >> julianDay >> milliseconds >> kind;
    if (!fine(in))
        return false;
    switch (kind) {
    case Qt::LocalTime:
    case Qt::UTC:
        return true;
    case Qt::OffsetFromUTC: {
        qint32 offset = 0;
        in >> offset;
        return fine(in);
    }
    case Qt::TimeZone: {
        if (!nextFits(in))
            return false;
        QString id;
        in >> id;
        // A zone of the system by its name only; the custom form that
        // carries its own offset is never written for a response.
        return fine(in) && id != QLatin1String("OffsetFromUtc") && QTimeZone::isTimeZoneIdAvailable(id.toUtf8());
    }
    default:
        return false;
    }
}

bool checkAttributes(QDataStream& in)
{
    quint32 count = 0;
    in >> count;
    if (!fine(in) || count > maxAttributes)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        qint32 key = 0;
        in >> key;
        const qint64 at = in.device()->pos();
        quint32 type = 0;
        qint8 isNull = 0;
        in >> type >> isNull;
        if (!fine(in) || !isAttributeKey(key) || !isPlainVariantType(type))
            return false;
        if (type == QMetaType::QDateTime) {
            if (!checkDate(in))
                return false;
            continue;
        }
        // Texts, byte arrays and URLs are stored with their length first.
        if ((type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QUrl) && !nextFits(in))
            return false;
        if (!in.device()->seek(at))
            return false;
        QVariant value;
        in >> value;
        if (!fine(in))
            return false;
    }
    return true;
}

bool checkRawHeaders(QDataStream& in, QNetworkCacheMetaData::RawHeaderList* headers)
{
    quint32 count = 0;
    in >> count;
    if (!fine(in) || count > maxHeaders)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray name;
        QByteArray value;
        if (!readBytes(in, &name) || !readBytes(in, &value))
            return false;
        headers->append({ name, value });
    }
    return true;
}

// Inflates the zlib stream that follows in the file into exactly `expected`
// bytes; a null array when the stream is damaged, ends early or would give
// more. Nothing beyond `expected` is ever produced or held.
QByteArray inflateExactly(QFile* file, qint64 packedBytes, qint64 expected)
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
            const qint64 got = left > 0 ? file->read(in.data(), qMin<qint64>(in.size(), left)) : 0;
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
    const Verdict verdict = [&] {
        QDataStream in(file);
        qint32 fileMagic = 0;
        qint32 fileVersion = 0;
        qint32 streamVersion = 0;
        in >> fileMagic >> fileVersion >> streamVersion;
        if (!fine(in) || fileMagic != magic || fileVersion != version || streamVersion < QDataStream::Qt_5_2
            || streamVersion > in.version())
            return Verdict::Damaged;
        in.setVersion(streamVersion);

        // QNetworkCacheMetaData's fields in the order it streams them.
        const qint64 metaDataStart = file->pos();
        QByteArray encodedUrl;
        bool saveToDisk = false;
        QNetworkCacheMetaData::RawHeaderList headers;
        if (!readBytes(in, &encodedUrl) || !checkDate(in) || !checkDate(in))
            return Verdict::Damaged;
        in >> saveToDisk;
        if (!fine(in) || !checkAttributes(in) || !checkRawHeaders(in, &headers))
            return Verdict::Damaged;
        bool compressed = false;
        in >> compressed;
        const QUrl stored = storedUrl(encodedUrl);
        if (!fine(in) || !stored.isValid() || !path.endsWith(relativePath(stored)))
            return Verdict::Damaged;

        const qint64 bodyStart = file->pos();
        qint64 bodyBytes = file->size() - bodyStart;
        if (compressed) {
            // qCompress's framing in a byte array: the length, then the
            // inflated length, then zlib's stream, no longer than zlib makes
            // it for that length.
            quint32 packed = 0;
            in >> packed;
            char claimed[4] = {};
            if (in.status() != QDataStream::Ok || packed < 4 || qint64(packed) != file->size() - file->pos()
                || file->read(claimed, 4) != 4)
                return Verdict::Damaged;
            bodyBytes = qFromBigEndian<quint32>(claimed);
            if (bodyBytes > maxCompressedBody || (bodyBytes == 0 && packed != 4)
                || qint64(packed) - 4 > qint64(compressBound(uLong(bodyBytes)))
                || bodyBytes > (qint64(packed) - 4) * maxInflation + 1024)
                return Verdict::Damaged;
        }
        const qint64 announced = contentLength(headers);
        if (bodyBytes > maxBodyBytes || (announced >= 0 && bodyBytes != announced))
            return Verdict::Damaged;
        // The file name is a hash of eight characters, cheap to match with
        // another URL: a sound entry of another URL is a miss, and stays.
        if (key(stored) != key(url))
            return Verdict::Missing;

        if (entry) {
            if (readMetaData) {
                // Sound so far: Qt's own reader gives the rest.
                file->seek(metaDataStart);
                in >> entry->metaData;
            }
            entry->compressed = compressed;
            entry->bodyBytes = bodyBytes;
            entry->bodyStart = bodyStart;
        }
        return Verdict::Sound;
    }();
    if (verdict != Verdict::Sound)
        file->close();
    return verdict;
}

QByteArray DiskCacheEntryCheck::readBody(QFile* file, const Entry& entry)
{
    if (!file->isOpen() || !file->seek(entry.bodyStart))
        return QByteArray();
    if (!entry.compressed) {
        QByteArray body = file->read(entry.bodyBytes);
        if (body.size() != entry.bodyBytes)
            return QByteArray();
        return body.isNull() ? QByteArray("") : body;
    }
    // The byte array's length and the inflated length, checked before.
    const qint64 packed = file->size() - entry.bodyStart - 8;
    if (packed < 0 || !file->seek(entry.bodyStart + 8))
        return QByteArray();
    if (entry.bodyBytes == 0)
        return QByteArray("");
    return inflateExactly(file, packed, entry.bodyBytes);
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
