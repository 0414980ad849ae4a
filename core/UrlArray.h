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
    // At most this many URLs travel together: the start documents of one
    // start, or what one later start hands over.
    static const int maxUrls = 256;
    // A start-document file is read up to this size.
    static const int maxFileBytes = 1024 * 1024;

    QList<QUrl> urls;
    // Set when the list was cut to those limits on its way here.
    bool truncated = false;

    // Copies the usable URLs (and whether the list was cut) into out.
    bool getValid(UrlArray& out) const;
    bool isValid() const;
    // Reads an already open start-document file to its end: one URL per
    // line, trimmed, empty lines skipped, nothing else filtered. Pipes are
    // read as files are.
    void loadFromFile(QFile& file);

    static bool isUsable(const QUrl& url);
    // The URL of an address in encoded form, as it reads back from its own
    // encoded form. QUrl keeps some characters as given ("http://b/##c"
    // keeps its second '#') but encodes them on the way out ("#%23c"): read
    // this way, a URL handed to the running instance arrives equal to the
    // one that was sent.
    static QUrl fromEncoded(const QByteArray& encoded);
};

#endif
