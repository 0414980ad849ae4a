#ifndef LIRUNDA_SERVICE_IMAGEPREFS_H
#define LIRUNDA_SERVICE_IMAGEPREFS_H

// How one page image is wanted, as the page URL's query says: a resolution,
// or else a box to fit, and whether in black and white. -1 means not given.
struct ImagePrefs
{
    double dpi = -1;
    double width = -1;
    double height = -1;
    bool mono = false;
};

#endif
