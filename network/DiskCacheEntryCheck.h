#ifndef LIRUNDA_NETWORK_DISKCACHEENTRYCHECK_H
#define LIRUNDA_NETWORK_DISKCACHEENTRYCHECK_H

#include <QNetworkCacheMetaData>
#include <QString>

class QFile;

// What Qt's disk cache does not check in a cache file before it trusts it.
// Its reader takes any count, length, date or value the file states, serves
// a body cut short as a whole one, and hands out metadata it cannot write
// back (a date in a time zone that does not exist makes the writer crash).
// The files are Qt's own (version 8): a header of magic, version and stream
// version, the metadata, a flag, then the body, compressed as one byte array
// or as the plain rest of the file.
class DiskCacheEntryCheck
{
public:
    enum class Verdict {
        Missing, // no file: a plain miss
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
    };

    // What one entry's metadata may take in its file.
    static const qint64 maxHeaderBytes = 256 * 1024;
    // Qt compresses only bodies of at most this length.
    static const qint64 maxCompressedBody = 3 * 1024 * 1024;

    // "<hex digit>/<id>.d", the entry's path below the data folder, as Qt
    // names it.
    static QString relativePath(const QUrl& url);
    // "data8", below the cache folder.
    static QString dataFolderName();

    // Reads the file's header and the framing of its body without reading
    // the body itself. Sound only when every count and length is bounded,
    // the entry is filed under its own URL, its dates and attributes can be
    // written back, its body is no longer than maxBodyBytes and no shorter
    // than its Content-Length. verifyBody: a compressed body is inflated too
    // (in steps, nothing kept), so that a damaged one is told before a reply
    // counts on it, a revalidation above all: Qt answers a 304 with what
    // data() gives, and with nothing when it gives nothing.
    static Verdict check(const QString& path, const QUrl& url, qint64 maxBodyBytes, Entry* entry = nullptr,
                         bool verifyBody = false);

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
