#include "core/ImageRelease.h"

#include <QThreadPool>

namespace {

// One thread of its own: releases never wait behind renderings on the
// global pool, so the memory goes back at once.
QThreadPool& releasePool()
{
    static QThreadPool pool;
    static const bool configured = (pool.setMaxThreadCount(1), true);
    Q_UNUSED(configured)
    return pool;
}

} // namespace

void ImageRelease::offGuiThread(QImage&& image)
{
    QImage held = std::move(image);
    if (held.isNull() || !held.isDetached() || held.sizeInBytes() < largeBytes)
        return;
    releasePool().start([held = std::move(held)]() mutable { held = QImage(); });
}
