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

const qint32 cacheMagic = 0xe8;
const qint32 cacheVersion = 8;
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
        // Qt reads byte arrays in steps, so a false length ends the read
        // instead of allocating it.
        in >> name >> value;
        if (!fine(in))
            return false;
        headers->append({ name, value });
    }
    return true;
}

// Whether the zlib stream that follows in the file inflates to exactly the
// length stated, read and inflated in steps so that nothing of that length
// is held.
bool inflatesTo(QFile* file, qint64 packedBytes, qint64 expected)
{
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    QByteArray in(64 * 1024, Qt::Uninitialized);
    QByteArray out(64 * 1024, Qt::Uninitialized);
    qint64 made = 0;
    qint64 left = packedBytes;
    int result = Z_OK;
    while (result == Z_OK && made <= expected) {
        if (stream.avail_in == 0) {
            const qint64 got = file->read(in.data(), qMin<qint64>(in.size(), left));
            if (got <= 0)
                break;
            left -= got;
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = uInt(got);
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        result = inflate(&stream, Z_NO_FLUSH);
        made += out.size() - qint64(stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && made == expected;
}

} // namespace

QString DiskCacheEntryCheck::relativePath(const QUrl& url)
{
    QUrl clean = url;
    clean.setPassword(QString());
    clean.setFragment(QString());
    const QByteArray digest = QCryptographicHash::hash(clean.toEncoded(), QCryptographicHash::Sha1);
    // The first eight bytes in base 36, cut to eight characters; the folder
    // from the last of them.
    const qint64 first = qFromUnaligned<qint64>(digest.constData());
    const QByteArray id = QByteArray::number(first, 36).left(8);
    const uint folder = uint(uchar(id.at(id.size() - 1))) % 16;
    return QString::number(folder, 16) + QLatin1Char('/') + QLatin1String(id) + QLatin1String(".d");
}

QString DiskCacheEntryCheck::dataFolderName()
{
    return QStringLiteral("data") + QString::number(cacheVersion);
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

DiskCacheEntryCheck::Verdict DiskCacheEntryCheck::check(const QString& path, const QUrl& url, qint64 maxBodyBytes,
                                                        Entry* entry, bool verifyBody)
{
    QFile file;
    if (!openRegular(&file, path)) {
        struct stat status = {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? Verdict::Damaged : Verdict::Missing;
    }

    QDataStream in(&file);
    qint32 magic = 0;
    qint32 version = 0;
    qint32 streamVersion = 0;
    in >> magic >> version >> streamVersion;
    if (!fine(in) || magic != cacheMagic || version != cacheVersion || streamVersion < QDataStream::Qt_5_2
        || streamVersion > in.version())
        return Verdict::Damaged;
    in.setVersion(streamVersion);

    // QNetworkCacheMetaData's fields in the order it streams them.
    const qint64 metaDataStart = file.pos();
    QUrl storedUrl;
    bool saveToDisk = false;
    QNetworkCacheMetaData::RawHeaderList headers;
    in >> storedUrl;
    if (!fine(in) || !checkDate(in) || !checkDate(in))
        return Verdict::Damaged;
    in >> saveToDisk;
    if (!fine(in) || !checkAttributes(in) || !checkRawHeaders(in, &headers))
        return Verdict::Damaged;
    bool compressed = false;
    in >> compressed;
    if (!fine(in) || !storedUrl.isValid() || relativePath(storedUrl) != relativePath(url)
        || !path.endsWith(relativePath(url)))
        return Verdict::Damaged;

    qint64 bodyBytes = file.size() - file.pos();
    if (compressed) {
        // qCompress's framing in a byte array: the length, then zlib's stream.
        quint32 packed = 0;
        in >> packed;
        char claimed[4] = {};
        if (in.status() != QDataStream::Ok || packed < 4 || qint64(packed) != file.size() - file.pos()
            || file.read(claimed, 4) != 4)
            return Verdict::Damaged;
        bodyBytes = qFromBigEndian<quint32>(claimed);
        if ((bodyBytes == 0 && packed != 4) || bodyBytes > (qint64(packed) - 4) * maxInflation + 1024
            || bodyBytes > maxBodyBytes || (verifyBody && bodyBytes > 0 && !inflatesTo(&file, packed - 4, bodyBytes)))
            return Verdict::Damaged;
    }
    const qint64 announced = contentLength(headers);
    if (bodyBytes > maxBodyBytes || (announced >= 0 && bodyBytes < announced))
        return Verdict::Damaged;

    if (entry) {
        // Sound so far: Qt's own reader gives the rest.
        file.seek(metaDataStart);
        QNetworkCacheMetaData metaData;
        in >> metaData;
        entry->metaData = metaData;
        entry->compressed = compressed;
        entry->bodyBytes = bodyBytes;
    }
    return Verdict::Sound;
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
