#include "core/NamedPipeMessage.h"

#include <QDataStream>

#include <climits>

namespace {

const int streamVersion = 12; // QDataStream::Qt_4_6
const int codeBytes = 2;
const int countBytes = 4;
const int lengthBytes = 4;

// Passes over one byte array of the stream without keeping it.
bool skipByteArray(QDataStream& stream)
{
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (length == 0xffffffffu) // a null array
        return true;
    return length <= quint32(INT_MAX) && stream.skipRawData(int(length)) == int(length);
}

} // namespace

QByteArray NamedPipeMessage::write(const UrlArray& urls, int* leftOut)
{
    UrlArray usable;
    urls.getValid(usable);

    QList<QByteArray> encoded;
    int size = codeBytes + countBytes + codeBytes;
    for (const QUrl& url : qAsConst(usable.urls)) {
        const QByteArray bytes = url.toEncoded();
        if (encoded.size() == maxUrls || size + lengthBytes + bytes.size() > maxBytes)
            break;
        size += lengthBytes + bytes.size();
        encoded.append(bytes);
    }
    if (leftOut)
        *leftOut = usable.urls.size() - encoded.size();

    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    if (!encoded.isEmpty()) {
        stream << urlListCode << qint32(encoded.size());
        for (const QByteArray& bytes : qAsConst(encoded))
            stream << bytes;
    }
    stream << raiseWindowCode;
    return message;
}

QList<NamedPipeMessage::Record> NamedPipeMessage::read(const QByteArray& message)
{
    QList<Record> records;
    QDataStream stream(message);
    stream.setVersion(streamVersion);
    int urlsLeft = maxUrls;
    while (stream.device()->bytesAvailable() >= codeBytes) {
        Record record;
        stream >> record.code;
        if (record.code != urlListCode) {
            records.append(record);
            continue;
        }
        if (stream.atEnd())
            continue;

        qint32 count = 0;
        stream >> count;
        if (stream.status() != QDataStream::Ok)
            break;
        bool broken = false;
        for (qint32 i = 0; i < count && !broken; ++i) {
            if (urlsLeft == 0) {
                record.urls.truncated = true;
                broken = !skipByteArray(stream);
                continue;
            }
            QByteArray encoded;
            stream >> encoded;
            broken = stream.status() != QDataStream::Ok;
            if (!broken) {
                record.urls.urls.append(UrlArray::fromEncoded(encoded));
                --urlsLeft;
            }
        }
        // What arrived of a broken record is handed over; nothing after it
        // can be trusted.
        record.urls.truncated = record.urls.truncated || broken;
        records.append(record);
        if (broken)
            break;
    }
    return records;
}
