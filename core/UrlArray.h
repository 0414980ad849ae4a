#ifndef LIRUNDA_CORE_URLARRAY_H
#define LIRUNDA_CORE_URLARRAY_H

#include <QList>
#include <QUrl>

class QFile;

// Start documents on their way from the command line, a start-document file
// or a second start of the program to the main window. The list keeps what it
// was given; its users take only the usable (valid, non-empty http/https) URLs.
class UrlArray
{
public:
    QList<QUrl> urls;

    bool getValid(UrlArray& out) const;
    bool isValid() const;
    // Reads an already open start-document file: one URL per line, trimmed,
    // empty lines skipped, nothing else filtered.
    void loadFromFile(QFile& file);

    static bool isUsable(const QUrl& url);
};

#endif
