#ifndef LIRUNDA_TESTS_FUZZ_FUZZSANDBOX_H
#define LIRUNDA_TESTS_FUZZ_FUZZSANDBOX_H

// What the fuzz targets that touch files share: a private folder for HOME
// and the XDG folders (in memory where the system offers /dev/shm), the
// application's names, a core application object, and a way to stop at a
// broken property.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace fuzzsandbox {

inline void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

inline QString& rootFolder()
{
    static QString root;
    return root;
}

inline void removeRootFolder()
{
    if (!rootFolder().isEmpty())
        QDir(rootFolder()).removeRecursively();
}

// Sets the environment up once; the folder the target may use freely, gone
// when the run ends.
inline QString setUp(int* argc, char*** argv)
{
    const QByteArray base = QDir(QStringLiteral("/dev/shm")).exists() ? "/dev/shm" : "/tmp";
    QByteArray pattern = base + "/lirunda-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    const QString root = QFile::decodeName(pattern);
    rootFolder() = root;
    std::atexit(removeRootFolder);
    for (const char* sub : { "home", "config", "cache", "runtime", "tmp" })
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    QCoreApplication::setOrganizationName(QStringLiteral("KERVO"));
    QCoreApplication::setApplicationName(QStringLiteral("Lirunda"));
    static QCoreApplication application(*argc, *argv);
    return root;
}

inline void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

} // namespace fuzzsandbox

#endif
