#ifndef LIRUNDA_CORE_IMAGERELEASE_H
#define LIRUNDA_CORE_IMAGERELEASE_H

#include <QImage>

// Lets go of a large image without making the GUI thread pay for it:
// freeing a page of tens of megabytes returns it to the system, page by
// page, which takes milliseconds. When the caller holds the image's last
// reference, the pixels are freed on a thread of their own; otherwise
// (someone still shares them, or they are small) the reference simply goes.
class ImageRelease
{
public:
    static void offGuiThread(QImage&& image);

    // Images below this size are freed where they are let go.
    static const qsizetype largeBytes = 1024 * 1024;
};

#endif
