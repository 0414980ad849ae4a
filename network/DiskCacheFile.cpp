/*
 * Turns a cache entry, its metadata and body, into the bytes of one file and back. Writing takes a
 * single call to encode(). Reading goes in a fixed order: openRegular() opens the file,
 * readHeader() reads from its beginning and notes whether the body is compressed and where it
 * starts, and readBody() seeks to that place. The file name derives from the URL alone, which lets
 * readHeader() hold the stored URL against the name.
 */
#include "network/DiskCacheFile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QVariant>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const qint32 cacheMagic = 0xe8;
// Goes into the file's header and also into the folder's name, so raising it moves new entries to
// another folder.
const qint32 cacheVersion = 8;
// Far more than any real response carries.
const quint32 maxHeaders = 1000;
const quint32 maxAttributes = 64;

// Qt's own rule for what is worth compressing: small text and scripts.
bool worthCompressing(const QNetworkCacheMetaData& metaData, qint64 size)
{
    // The first Content-Type header decides: 10 KB of text/html gives true, an image/png gives
    // false, and so does a text of 4 MB.
    if (size > 3 * 1024 * 1024)
        return false;
    const QNetworkCacheMetaData::RawHeaderList headers = metaData.rawHeaders();
    for (const QNetworkCacheMetaData::RawHeader& header : headers) {
        if (header.first.compare("content-type", Qt::CaseInsensitive) == 0) {
            const QByteArray& type = header.second;
            return type.startsWith("text/")
                || (type.startsWith("application/") && (type.endsWith("javascript") || type.endsWith("ecmascript")));
        }
    }
    return false;
}

// Attributes hold plain values; a stored variant of any other type (an
// image, a user type) could make the reader do far more than read.
bool isPlainVariantType(quint32 type)
{
    switch (type) {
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

bool readAttributes(QDataStream& in, QNetworkCacheMetaData::AttributesMap* attributes)
{
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > maxAttributes)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        qint32 key = 0;
        in >> key;
        // The type number that opens a stored variant is read ahead and judged, then the device
        // goes back so that the variant reads whole. This needs a device that can seek.
        const qint64 at = in.device()->pos();
        quint32 type = 0;
        in >> type;
        if (in.status() != QDataStream::Ok || !isPlainVariantType(type) || !in.device()->seek(at))
            return false;
        QVariant value;
        in >> value;
        if (in.status() != QDataStream::Ok)
            return false;
        attributes->insert(QNetworkRequest::Attribute(key), value);
    }
    return true;
}

bool readRawHeaders(QDataStream& in, QNetworkCacheMetaData::RawHeaderList* headers)
{
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > maxHeaders)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray name;
        QByteArray value;
        // Byte arrays are read in steps, so a false length ends the read
        // instead of allocating it.
        in >> name >> value;
        // Tested after each pair, so that many modest headers cannot together carry the reading
        // on: the pair just read is the last past the limit.
        if (in.status() != QDataStream::Ok || in.device()->pos() > DiskCacheFile::maxHeaderBytes)
            return false;
        headers->append({ name, value });
    }
    return true;
}

} // namespace

// URLs that differ only in password or fragment come out equal and so share one file.
QUrl DiskCacheFile::cleanUrl(const QUrl& url)
{
    QUrl clean = url;
    clean.setPassword(QString());
    clean.setFragment(QString());
    return clean;
}

QString DiskCacheFile::relativePath(const QUrl& url)
{
    const QByteArray digest = QCryptographicHash::hash(cleanUrl(url).toEncoded(), QCryptographicHash::Sha1);
    // The first eight bytes in base 36, cut to eight characters; the folder
    // from the last of them.
    const qint64 first = qFromUnaligned<qint64>(digest.constData());
    const QByteArray id = QByteArray::number(first, 36).left(8);
    // A last character of 'k' is byte 107, and 107 % 16 is 11, so that entry lies in folder "b".
    const uint folder = uint(uchar(id.at(id.size() - 1))) % 16;
    return QString::number(folder, 16) + QLatin1Char('/') + QLatin1String(id) + QLatin1String(".d");
}

QString DiskCacheFile::dataFolderName()
{
    return QStringLiteral("data") + QString::number(cacheVersion);
}

QByteArray DiskCacheFile::encode(const QNetworkCacheMetaData& metaData, const QByteArray& body)
{
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    // The order here is the one readHeader() and readBody() read back. The stream's version goes
    // ahead of the metadata because the metadata's layout depends on it.
    out << cacheMagic << cacheVersion << qint32(out.version());
    out << metaData;
    out << true;
    out << qCompress(body, worthCompressing(metaData, body.size()) ? -1 : 0);
    return file;
}

bool DiskCacheFile::openRegular(QFile* file, const QString& path)
{
    // O_NOFOLLOW makes the call fail when the last part of the path is a link. O_NONBLOCK lets a
    // pipe open at once, so that fstat() can refuse it. Asking the open descriptor, not the path,
    // means the file judged is the file read.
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

bool DiskCacheFile::readHeader(QIODevice* file, const QString& relativePath, Header* header)
{
    QDataStream in(file);
    qint32 magic = 0;
    qint32 version = 0;
    qint32 streamVersion = 0;
    in >> magic >> version >> streamVersion;
    // A stream version newer than this Qt knows is refused; an older one, back to Qt 5.0, is read
    // by its own rules.
    if (in.status() != QDataStream::Ok || magic != cacheMagic || version != cacheVersion || streamVersion < QDataStream::Qt_5_0
        || streamVersion > in.version())
        return false;
    in.setVersion(streamVersion);

    // The fields of QNetworkCacheMetaData's stream, read with bounds.
    QUrl url;
    QDateTime expiration;
    QDateTime lastModified;
    bool saveToDisk = false;
    QNetworkCacheMetaData::AttributesMap attributes;
    QNetworkCacheMetaData::RawHeaderList headers;
    in >> url >> expiration >> lastModified >> saveToDisk;
    if (in.status() != QDataStream::Ok || file->pos() > maxHeaderBytes || !readAttributes(in, &attributes)
        || !readRawHeaders(in, &headers))
        return false;
    bool compressed = false;
    in >> compressed;
    if (in.status() != QDataStream::Ok)
        return false;

    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setExpirationDate(expiration);
    metaData.setLastModified(lastModified);
    metaData.setSaveToDisk(saveToDisk);
    metaData.setAttributes(attributes);
    metaData.setRawHeaders(headers);
    // The stored URL must lead back to the name the file was found under, so an entry copied to
    // another name is refused. The caller's header is filled only after this test.
    if (!metaData.isValid() || !url.isValid() || DiskCacheFile::relativePath(url) != relativePath)
        return false;
    header->metaData = metaData;
    header->compressed = compressed;
    header->bodyOffset = file->pos();
    return true;
}

bool DiskCacheFile::readBody(QIODevice* file, const Header& header, qint64 maxBytes, QByteArray* body)
{
    if (!file->seek(header.bodyOffset))
        return false;
    if (!header.compressed) {
        // Qt's own uncompressed entries: the rest of the file.
        if (file->size() - header.bodyOffset > maxBytes)
            return false;
        *body = file->readAll();
        return file->atEnd();
    }

    QDataStream in(file);
    QByteArray packed;
    in >> packed;
    // The packed array must end exactly where the file ends and hold at least the four bytes of
    // its length.
    if (in.status() != QDataStream::Ok || !file->atEnd() || packed.size() < 4)
        return false;
    // qCompress's framing: the length, then a zlib stream. Inflating into
    // exactly that length bounds what a false stream can make us hold.
    const quint32 expected = qFromBigEndian<quint32>(packed.constData());
    // A body of 1000 bytes starts with 00 00 03 e8. The limit is tested before the buffer is sized
    // by that number.
    if (expected > maxBytes)
        return false;
    if (expected == 0) {
        // qCompress frames an empty body as its length alone.
        body->clear();
        return packed.size() == 4;
    }
    body->resize(int(expected));
    uLongf made = expected;
    const int result = ::uncompress(reinterpret_cast<Bytef*>(body->data()), &made,
                                    reinterpret_cast<const Bytef*>(packed.constData()) + 4, uLong(packed.size() - 4));
    // A stream that holds more than the stated length fails for want of room; one that holds less
    // leaves made below expected. Either way the caller gets an empty body.
    if (result != Z_OK || made != expected) {
        body->clear();
        return false;
    }
    return true;
}
