#include "core/UrlArray.h"

#include <QFile>

bool UrlArray::isUsable(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool UrlArray::getValid(UrlArray& out) const
{
    out.urls.clear();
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
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            urls.append(QUrl::fromEncoded(line));
    }
}
