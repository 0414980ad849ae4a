#include "viewer/ThumbnailStateData.h"

#include <QtGlobal>

#include <climits>

namespace {

int toInt(qint64 value)
{
    return int(qBound(qint64(INT_MIN), value, qint64(INT_MAX)));
}

} // namespace

ThumbnailStateData::ThumbnailStateData(QObject* parent)
    : QObject(parent)
{
}

bool ThumbnailStateData::isHalfDone() const
{
    // A total of -1 means the length is not known: never half done.
    return bytesTotal > 0 && bytesReceived >= bytesTotal / 2;
}

void ThumbnailStateData::resetProgress()
{
    bytesTotal = 0;
    bytesReceived = 0;
}

void ThumbnailStateData::downloadReceived(qint64 received, qint64 total)
{
    bytesReceived = toInt(received);
    bytesTotal = toInt(total);
}
