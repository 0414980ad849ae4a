#include "core/PrivateRuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

QString PrivateRuntimeFolder::path(const QString& baseName)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivate(runtime))
        return QDir::cleanPath(runtime);

    const QString ownName = baseName + QLatin1Char('-') + QString::number(::geteuid());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (QDir::isAbsolutePath(cache))
        QDir().mkpath(cache);
    for (const QString& base : { QDir::tempPath(), cache }) {
        if (!QDir::isAbsolutePath(base))
            continue;
        const QString folder = QDir::cleanPath(base + QLatin1Char('/') + ownName);
        // Made closed from the start; a folder somebody else made first is
        // left alone.
        ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
        if (isPrivate(folder))
            return folder;
    }
    return QString();
}

bool PrivateRuntimeFolder::isPrivate(const QString& folder)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & S_IRWXU) == S_IRWXU
        && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}
