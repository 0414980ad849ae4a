#ifndef LIRUNDA_NETWORK_DISKCACHEENTRYCHECK_H
#define LIRUNDA_NETWORK_DISKCACHEENTRYCHECK_H

#include <QNetworkCacheMetaData>
#include <QString>

class QFile;

// What Qt's disk cache does not check in a cache file before it trusts it.
// Its reader takes any count, length, date or value the file states, serves
// a body cut short as a whole one, serves an entry for whatever URL asks by
// the same file name (eight characters of a hash), and hands out metadata it
// cannot write back (a date in a time zone that does not exist makes the
// writer crash). The files are Qt's own (version 8): a header of magic,
// version and stream version, the metadata, a flag, then the body,
// compressed as one byte array or as the plain rest of the file.
class DiskCacheEntryCheck
{
public:
    enum class Verdict {
        Missing, // no file, or another URL's entry under the same name: a plain miss
        Sound,
        Damaged, // anything else: a miss, and the file is to go
    };

    struct Entry
    {
        QNetworkCacheMetaData metaData;
        bool compressed = false;
        // The body's length as the file states it: the uncompressed length
        // qCompress put in front, or the rest of the file.
        qint64 bodyBytes = 0;
        // Where the body's framing starts in the file, right after the flag:
        // the compressed byte array's length, or the body itself.
        qint64 bodyStart = 0;
        // The whole file, when it is small enough to have been read whole.
        QByteArray wholeFile;
    };

    // The head of every file: magic, version, then the stream's version.
    static constexpr qint32 magic = 0xe8;
    static constexpr qint32 version = 8;

    // What one entry's metadata may take in its file.
    static constexpr qint64 maxHeaderBytes = 256 * 1024;
    // Qt compresses only bodies of at most this length.
    static constexpr qint64 maxCompressedBody = 3 * 1024 * 1024;

    // "<hex digit>/<id>.d", the entry's path below the data folder, as Qt
    // names it.
    static QString relativePath(const QUrl& url);
    // "data8", below the cache folder.
    static QString dataFolderName();
    // The URL as the file name is made of it and as an entry is compared
    // with it: without password and fragment, encoded.
    static QByteArray key(const QUrl& url);

    // Opens the file and reads its header and the framing of its body, never
    // its body. Sound only when every count and length is bounded (each one
    // checked before anything of that length is read), the entry holds
    // exactly this URL (a sound entry of another is Missing), its dates and
    // attributes can be written back, its
    // body is no longer than maxBodyBytes (a compressed one no longer than
    // maxCompressedBody) and exactly as long as its Content-Length. When
    // Sound, file stays open for readBody(); entry gets the metadata as Qt's
    // own reader reads it when readMetaData is set.
    static Verdict check(QFile* file, const QString& path, const QUrl& url, qint64 maxBodyBytes, Entry* entry,
                         bool readMetaData = true);

    // The body of a file check() found sound: the stored bytes, or the
    // compressed ones inflated, in steps, to exactly the length stated.
    // A null array when the file does not give that.
    static QByteArray readBody(QFile* file, const Entry& entry);

    // The response's Content-Length, or -1 when it states none it can.
    static qint64 contentLength(const QNetworkCacheMetaData::RawHeaderList& headers);

    // Whether Qt's cache can write the metadata back: every date in an
    // existing time zone, every attribute a plain value.
    static bool canWrite(const QNetworkCacheMetaData& metaData);

    // Opens a regular file for reading, never a link, a pipe or a device
    // planted in the folder (a pipe would block the reader for ever).
    static bool openRegular(QFile* file, const QString& path);
};

#endif
