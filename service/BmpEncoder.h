#ifndef LIRUNDA_SERVICE_BMPENCODER_H
#define LIRUNDA_SERVICE_BMPENCODER_H

#include <QByteArray>
#include <QImage>

// Writes page images as Windows bitmap files in a single pass over the
// pixels: 1-bit images (Format_Mono) with their two colours, 24-bit ones
// (Format_RGB888) as they are. Qt's own writer would first turn a 24-bit
// image into a 32-bit copy, a second pass over a large page.
class BmpEncoder
{
public:
    // The file's bytes; empty for a null image or one too large for the
    // format. Other formats are converted to one of the two first.
    static QByteArray encode(const QImage& image);
};

#endif
