// The disk cache's lookups on the GUI thread: a hit (metaData, data, the
// body read) and the handling of a "304 Not Modified" (metaData, the revised
// metadata written back, data, the body read), as Qt's HTTP layer calls
// them, on plain and compressed entries of 16 KiB, 1 MiB and 3 MiB, each
// lookup of another entry than the one before (Qt's own cache keeps the last
// entry it read in memory, which a page's many resources never meet). Ours
// against Qt's own QNetworkDiskCache on copies of the same files, written by
// Qt's own; the two in turns, the order swapped every run; medians of the
// thread's processor time per lookup. Run through scripts/bench
// ("cachelookup").
#include "network/ExpiringDiskCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QNetworkDiskCache>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

const int runs = 9;
// Entries of each kind and size, looked up in turn.
const int entriesEach = 8;

double threadMilliseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double loadAverage()
{
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

// Words of a portal's scripts and pages: text that compresses about as
// such text does (three to four times).
QByteArray realisticText(int size, quint32 seed)
{
    static const char* const words[] = {
        "function", "var",     "return",  "document", "page",    "viewer", "the",     "of",      "and",
        "library",  "catalog", "service", "element",  "div",     "class",  "span",    "href",    "title",
        "if",       "else",    "for",     "length",   "index",   "value",  "author",  "edition", "volume",
        "chapter",  "this",    "null",    "true",     "false",   "width",  "height",  "style",   "order",
        "request",  "reply",   "status",  "session",  "display", "search", "results", "loading", "text",
    };
    const int count = int(sizeof words / sizeof words[0]);
    QByteArray text;
    text.reserve(size + 32);
    quint32 state = seed * 2654435761u + 1;
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        text += words[(state >> 8) % count];
        text += (state >> 24) % 11 == 0 ? "\n" : (state >> 24) % 7 == 0 ? "; " : " ";
        if ((state >> 20) % 13 == 0)
            text += QByteArray::number((state >> 4) % 100000);
    }
    text.resize(size);
    return text;
}

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed * 2246822519u + 7;
    for (int i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state);
    }
    return bytes;
}

QNetworkCacheMetaData metaDataFor(const QUrl& url, const QByteArray& type, int length)
{
    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setRawHeaders({ { "Content-Type", type },
                             { "Content-Length", QByteArray::number(length) },
                             { "ETag", "\"7f3a-1\"" },
                             { "Cache-Control", "max-age=0" },
                             { "Date", "Fri, 18 Dec 2026 11:00:00 GMT" } });
    metaData.setLastModified(QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC));
    metaData.setExpirationDate(QDateTime(QDate(2026, 12, 18), QTime(11, 0), Qt::UTC));
    metaData.setSaveToDisk(true);
    metaData.setAttributes({ { QNetworkRequest::HttpStatusCodeAttribute, 200 },
                             { QNetworkRequest::HttpReasonPhraseAttribute, QStringLiteral("OK") } });
    return metaData;
}

// What Qt's HTTP layer does with the cache on a hit.
void hit(QAbstractNetworkCache* cache, const QUrl& url)
{
    const QNetworkCacheMetaData metaData = cache->metaData(url);
    const std::unique_ptr<QIODevice> body(cache->data(url));
    if (!metaData.isValid() || !body || body->readAll().isEmpty())
        qFatal("no hit for %s", qPrintable(url.toString()));
}

// And on a 304: the entry's metadata revised with the answer's date, written
// back, then its body.
void notModified(QAbstractNetworkCache* cache, const QUrl& url, int turn)
{
    QNetworkCacheMetaData metaData = cache->metaData(url);
    QNetworkCacheMetaData::RawHeaderList headers = metaData.rawHeaders();
    for (auto& header : headers) {
        if (header.first == "Date")
            header.second = "Fri, 18 Dec 2026 11:" + QByteArray::number(10 + turn % 50) + ":00 GMT";
    }
    metaData.setRawHeaders(headers);
    cache->updateMetaData(metaData);
    const std::unique_ptr<QIODevice> body(cache->data(url));
    if (!body || body->readAll().isEmpty())
        qFatal("no body after a 304 for %s", qPrintable(url.toString()));
}

bool copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir scratch;
    const QString written = scratch.filePath(QStringLiteral("written"));
    struct Entry
    {
        const char* kind;
        int size;
        QList<QUrl> urls;
    };
    std::vector<Entry> entries;
    {
        // Written by Qt's own cache, as responses are.
        QNetworkDiskCache writer;
        writer.setCacheDirectory(written);
        writer.setMaximumCacheSize(1024LL * 1024 * 1024);
        const int sizes[] = { 16 * 1024, 1024 * 1024, 3 * 1024 * 1024 };
        for (int size : sizes) {
            for (const bool text : { false, true }) {
                Entry entry{ text ? "compressed" : "plain", size, {} };
                for (int i = 0; i < entriesEach; ++i) {
                    const QUrl url(QStringLiteral("https://portal.lirunda.example/%1/%2/%3").arg(text ? "script" : "page").arg(size).arg(i));
                    const quint32 seed = quint32(size + i);
                    const QByteArray body = text ? realisticText(size, seed) : noise(size, seed);
                    QIODevice* device = writer.prepare(metaDataFor(url, text ? "text/javascript" : "application/pdf", size));
                    if (!device)
                        qFatal("Qt's cache refused the entry");
                    device->write(body);
                    writer.insert(device);
                    entry.urls.append(url);
                }
                entries.push_back(entry);
            }
        }
    }
    const QString oursFolder = scratch.filePath(QStringLiteral("ours"));
    const QString qtsFolder = scratch.filePath(QStringLiteral("qts"));
    if (!copyFolder(written, oursFolder) || !copyFolder(written, qtsFolder))
        qFatal("could not copy the cache");
    ExpiringDiskCache ours;
    ours.setCacheDirectory(oursFolder);
    ours.setMaximumCacheSize(1024LL * 1024 * 1024);
    ours.waitForExpiry(60000);
    QNetworkDiskCache qts;
    qts.setCacheDirectory(qtsFolder);
    qts.setMaximumCacheSize(1024LL * 1024 * 1024);

    std::printf("Disk cache lookups on the GUI thread, %d runs, load average %.2f at the start\n", runs, loadAverage());
    std::printf("| Lookup | Entry | Ours, ms | Qt's own, ms | Ours / Qt's (runs' range) |\n|---|---|---|---|---|\n");
    for (const bool revalidation : { false, true }) {
        for (const Entry& entry : entries) {
            const int repeats = entry.size <= 16 * 1024 ? 200 : entry.size <= 1024 * 1024 ? 20 : 8;
            int turn = 0;
            const auto timed = [&](QAbstractNetworkCache* cache) {
                std::vector<double> each;
                for (int i = 0; i < repeats; ++i) {
                    const double start = threadMilliseconds();
                    const QUrl& url = entry.urls.at(++turn % entry.urls.size());
                    if (revalidation)
                        notModified(cache, url, turn);
                    else
                        hit(cache, url);
                    each.push_back(threadMilliseconds() - start);
                }
                return median(each);
            };
            // One warm-up each.
            timed(&ours);
            timed(&qts);
            std::vector<double> oursTimes;
            std::vector<double> qtsTimes;
            std::vector<double> ratios;
            for (int run = 0; run < runs; ++run) {
                double mine = 0;
                double theirs = 0;
                if (run % 2) {
                    theirs = timed(&qts);
                    mine = timed(&ours);
                } else {
                    mine = timed(&ours);
                    theirs = timed(&qts);
                }
                oursTimes.push_back(mine);
                qtsTimes.push_back(theirs);
                ratios.push_back(mine / theirs);
            }
            std::printf("| %s | %s, %s | %.3f | %.3f | %.2f (%.2f to %.2f) |\n", revalidation ? "304" : "hit", entry.kind,
                        entry.size >= 1024 * 1024 ? qPrintable(QStringLiteral("%1 MiB").arg(entry.size / (1024 * 1024)))
                                                  : qPrintable(QStringLiteral("%1 KiB").arg(entry.size / 1024)),
                        median(oursTimes), median(qtsTimes), median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
            std::fflush(stdout);
        }
    }
    std::printf("load average %.2f at the end\n", loadAverage());
    return 0;
}
