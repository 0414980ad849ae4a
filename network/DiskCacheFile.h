#ifndef LIRUNDA_NETWORK_DISKCACHEFILE_H
#define LIRUNDA_NETWORK_DISKCACHEFILE_H

#include <QByteArray>
#include <QNetworkCacheMetaData>
#include <QString>

class QFile;
class QIODevice;

// One entry of the disk cache as a file, in the layout of Qt's own disk
// cache (version 8), so that a folder written by either reads back in the
// other. Files are found by the same names: "data8/<digit>/<id>.d" below the
// cache folder. The reader takes files as hostile: every count and length is
// bounded and a file that is not a sound entry for its name is refused.
class DiskCacheFile
{
public:
    // What one entry's metadata may take on disk; the reader refuses more.
    static const qint64 maxHeaderBytes = 256 * 1024;

    struct Header
    {
        QNetworkCacheMetaData metaData;
        bool compressed = false;
        qint64 bodyOffset = 0;
    };

    // The URL as entries are filed under it: without password and fragment.
    static QUrl cleanUrl(const QUrl& url);
    // "<digit>/<id>.d", the entry's path below the data folder.
    static QString relativePath(const QUrl& url);
    // "data8", below the cache folder.
    static QString dataFolderName();

    // The whole file. The body is always stored compressed (text at the
    // default level, anything else at level 0, which only frames it), so
    // that a cut or damaged body is told by its length and checksum.
    static QByteArray encode(const QNetworkCacheMetaData& metaData, const QByteArray& body);

    // Opens a regular file for reading, never a link, a pipe or a device
    // planted in the folder (a pipe would block the reader for ever).
    static bool openRegular(QFile* file, const QString& path);

    // Reads the header from the start of the file; false when the file is
    // not a sound entry whose metadata files it under relativePath.
    static bool readHeader(QIODevice* file, const QString& relativePath, Header* header);
    // Reads the body that follows the header; false when it is cut, damaged
    // or longer than maxBytes.
    static bool readBody(QIODevice* file, const Header& header, qint64 maxBytes, QByteArray* body);
};

#endif
