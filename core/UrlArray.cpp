#include "core/UrlArray.h"

#include <QFile>

bool UrlArray::isUsable(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QUrl UrlArray::fromEncoded(const QByteArray& encoded)
{
    return QUrl::fromEncoded(QUrl::fromEncoded(encoded).toEncoded());
}

bool UrlArray::getValid(UrlArray& out) const
{
    out.urls.clear();
    out.truncated = truncated;
    for (const QUrl& url : urls) {
        if (isUsable(url))
            out.urls.append(url);
    }
    return !out.urls.isEmpty();
}

bool UrlArray::isValid() const
{
    UrlArray scratch;
    return getValid(scratch);
}

void UrlArray::loadFromFile(QFile& file)
{
    urls.clear();
    truncated = false;

    // Read until the device says there is no more, not by atEnd(): a pipe
    // looks empty before its writer has written.
    QByteArray text;
    while (text.size() <= maxFileBytes) {
        const QByteArray chunk = file.read(maxFileBytes + 1 - text.size());
        if (chunk.isEmpty())
            break;
        text += chunk;
    }
    if (text.size() > maxFileBytes) {
        truncated = true;
        // The line cut in the middle is no URL.
        text.truncate(text.lastIndexOf('\n', maxFileBytes - 1) + 1);
    }

    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArray line = text.mid(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty())
            continue;
        if (urls.size() == maxUrls) {
            truncated = true;
            break;
        }
        urls.append(fromEncoded(line));
    }
}
