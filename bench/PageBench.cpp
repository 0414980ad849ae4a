// Timing of the page path (PDF bytes to BMP bytes) against poppler's bare
// render, page throughput on 1, 2 and all cores, and splicing one-page PDFs
// in process against the qpdf command. Prints small tables; run it through
// scripts/bench.
#include "PdfFixtures.h"

#include "platform/PdfRenderKit.h"
#include "platform/PdfSpliceKit.h"
#include "service/BmpEncoder.h"
#include "service/PageRasterizer.h"

#include <poppler-qt5.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>
#include <memory>
#include <vector>

namespace {

using testsupport::PdfContent;
using testsupport::PdfPageDescription;

// Reads the clock in nanoseconds and divides, so calls shorter than a millisecond keep their
// fraction: 1,500,000 ns comes back as 1.5.
double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

// Takes the list by value because sorting reorders it. An even count gives the upper of the two
// middle values: six runs pick index 3, the fourth smallest. The list must not be empty, or at()
// throws.
double median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs.at(runs.size() / 2);
}

// Median wall time of one call in milliseconds: at least five runs and at
// least about a second of them, after one warm-up run.
double medianMs(const std::function<void()>& work)
{
    work();
    std::vector<double> runs;
    QElapsedTimer total;
    total.start();
    // Five runs come first, whatever they cost: a 300 ms call passes the second after four runs
    // but still gets its fifth. The cap of 200 ends quick calls early, so a 2 ms call stops after
    // about 400 ms.
    while (runs.size() < 5 || (total.elapsed() < 1000 && runs.size() < 200))
        runs.push_back(millisecondsOf(work));
    return median(runs);
}

// The same for two calls taken in turns, so that both see the same load of
// the machine.
std::pair<double, double> pairedMedianMs(const std::function<void()>& first, const std::function<void()>& second)
{
    first();
    second();
    std::vector<double> firstRuns;
    std::vector<double> secondRuns;
    QElapsedTimer total;
    total.start();
    // Both lists grow by one each turn, so testing the first covers both. The two seconds are
    // shared by the pair: 500 ms per pair means nine pairs and about 4.5 s, while 1 ms per call
    // stops at 300 pairs.
    while (firstRuns.size() < 9 || (total.elapsed() < 2000 && firstRuns.size() < 300)) {
        firstRuns.push_back(millisecondsOf(first));
        secondRuns.push_back(millisecondsOf(second));
    }
    return {median(firstRuns), median(secondRuns)};
}

// Callers build the page before they start a measurement, so the cost of making the PDF stays out
// of the figures.
QByteArray pagePdf(PdfContent content)
{
    PdfPageDescription description;
    description.content = content;
    description.label = QStringLiteral("Benchmark page");
    return testsupport::onePagePdf(description);
}

// poppler alone: open the bytes, render the page with the smoothing our kit
// uses for colour, nothing else.
QImage bareRender(const QByteArray& pdf, double dpi)
{
    std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(pdf));
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    // Declared after the document and therefore destroyed before it, as a poppler page must not
    // outlive the document it came from.
    std::unique_ptr<Poppler::Page> page(document->page(0));
    return page->renderToImage(dpi, dpi);
}

void pagePathTable()
{
    std::printf("\nPage path: PDF bytes to BMP bytes (colour), median ms per page, one thread\n");
    std::printf("%-6s %7s %12s %12s %8s\n", "page", "dpi", "bare render", "our path", "ratio");
    for (PdfContent content : {PdfContent::Text, PdfContent::Image}) {
        const QByteArray pdf = pagePdf(content);
        for (double dpi : {28.8, 150.0, 300.0}) {
            // Both sides start from the same bytes, so opening the document is part of both times.
            // The ratio printed below is ours over bare: 12 ms against 10 ms shows as 1.20x.
            const auto [bare, ours] = pairedMedianMs([&] { bareRender(pdf, dpi); },
                                                     [&] { PageRasterizer::generateImage(pdf, dpi, false); });
            std::printf("%-6s %7.1f %12.2f %12.2f %7.2fx\n", content == PdfContent::Text ? "text" : "image", dpi,
                        bare, ours, ours / bare);
        }
    }
}

// The page is rendered once, outside the timing, and both encoders then work on that same bitmap.
void encoderTable()
{
    std::printf("\nBMP encoding of a 150 dpi A4 colour bitmap (1240 x 1754), median ms\n");
    const QByteArray pdf = pagePdf(PdfContent::Text);
    PdfKitDocument* document = nullptr;
    pdfLoadMem(&document, pdf.constData(), std::size_t(pdf.size()));
    PdfBitmapInfo info = {0, 0, 0};
    unsigned char* bits = nullptr;
    pdfConvertPageToBitmap(document, 1, 150, pdfColorRgb, &info, &bits);
    // QImage wraps the buffer without copying it, so bits must stay allocated until both encoders
    // are done. The row length is passed because QImage would otherwise assume rows padded to four
    // bytes: a width of 1241 takes 3723 bytes here, not 3724.
    const QImage wrapped(bits, info.width, info.height, info.width * 3, QImage::Format_RGB888);
    const auto [ours, qt] = pairedMedianMs([&] { BmpEncoder::encode(wrapped); },
                                           [&] {
                                               // A fresh array for each run, so that growing the
                                               // buffer counts every time.
                                               QByteArray file;
                                               QBuffer buffer(&file);
                                               buffer.open(QIODevice::WriteOnly);
                                               wrapped.save(&buffer, "BMP");
                                           });
    // This ratio is the other way round from the page table: Qt's time over ours, so above 1 means
    // our encoder is faster.
    std::printf("%-28s %8.2f\n%-28s %8.2f  (%.2fx ours)\n", "BmpEncoder::encode", ours,
                "QImage::save to QBuffer", qt, qt / ours);
    pdfFreeMemory(bits);
    pdfFree(document);
}

// Pages per second through PageRasterizer objects on the global pool.
double throughput(const QByteArray& pdf, int threads, int pages)
{
    // The limit is set on the pool shared by the whole process and stays after the return;
    // throughputTable sets it again at its end. pages must be at least 1, since only the last
    // page's signal ends the loop below.
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    QElapsedTimer clock;
    clock.start();
    // Keeps the rasterizers alive until the return. The loop is declared later and goes first,
    // which cuts the connections before the counter they refer to disappears.
    std::vector<std::unique_ptr<PageRasterizer>> running;
    int done = 0;
    QEventLoop loop;
    for (int i = 0; i < pages; ++i) {
        running.push_back(std::make_unique<PageRasterizer>(pdf, 150, false));
        // With the loop as context, a signal emitted on a pool thread is queued to this thread, so
        // the counter needs no lock.
        QObject::connect(running.back().get(), &PageRasterizer::pageReady, &loop, [&] {
            if (++done == pages)
                loop.quit();
        });
    }
    loop.exec();
    return pages / (double(clock.nsecsElapsed()) / 1e9);
}

void throughputTable()
{
    const int cores = QThread::idealThreadCount();
    // Four pages per core keep the pool busy on large machines: 16 cores get 64 pages, 4 cores the
    // minimum of 24.
    const int pages = qMax(24, 4 * cores);
    std::printf("\nThroughput: %d A4 pages at 150 dpi through PageRasterizer, pages per second\n", pages);
    std::printf("%-6s %8s %12s %12s %12s\n", "page", "threads", "pages/s", "speed-up", "per thread");
    for (PdfContent content : {PdfContent::Text, PdfContent::Image}) {
        const QByteArray pdf = pagePdf(content);
        throughput(pdf, 1, 2); // warm-up
        double single = 0;
        QList<int> counts = {1, 2, cores};
        // With two cores the list {1, 2, 2} shrinks to {1, 2}, so the same row isn't measured
        // twice.
        counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
        for (int threads : counts) {
            // The best of three runs: the one least disturbed by the rest of the machine.
            double rate = 0;
            for (int run = 0; run < 3; ++run)
                rate = std::max(rate, throughput(pdf, threads, pages));
            // The one-thread rate is the base for the other rows, so 1 has to come first in
            // counts. With 10 pages/s on one thread, 32 on four print as 3.20x and 0.80x per
            // thread.
            if (threads == 1)
                single = rate;
            std::printf("%-6s %8d %12.1f %11.2fx %11.2fx\n", content == PdfContent::Text ? "text" : "image",
                        threads, rate, rate / single, rate / single / threads);
        }
    }
    QThreadPool::globalInstance()->setMaxThreadCount(cores);
}

// Gives -1 when poppler returns no document, so an unreadable result shows up beside its time.
int pageCount(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(file.readAll()));
    return document ? document->numPages() : -1;
}

void spliceTable()
{
    const int count = 100;
    QTemporaryDir folder;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        PdfPageDescription description;
        description.label = QStringLiteral("Copied page %1").arg(i + 1);
        // Padded to three digits, page001.pdf to page100.pdf; the order of the pages comes from
        // the list, not from the names.
        const QString path = folder.filePath(QStringLiteral("page%1.pdf").arg(i + 1, 3, 10, QLatin1Char('0')));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(testsupport::onePagePdf(description));
        files.append(path);
    }
    const QString ours = folder.filePath(QStringLiteral("ours.pdf"));
    const QString theirs = folder.filePath(QStringLiteral("qpdf.pdf"));

    // As the copy job does it: bytes in memory, one input at a time.
    const auto splice = [&] {
        // Stays null until the first input is open, because the output takes its PDF version from
        // that input.
        PdfSpliceOutput* output = nullptr;
        for (const QString& path : qAsConst(files)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray pdf = file.readAll();
            PdfSpliceInput* input = xpdfSpliceOpenInputMem(pdf.constData(), std::size_t(pdf.size()));
            if (!output)
                output = xpdfSpliceOpenOutput(QFile::encodeName(ours).constData(), xpdfSpliceGetPDFVersion(input));
            xpdfSpliceAddPage(input, 1, output);
            // Closed while pdf is still in scope, so the bytes outlast the input opened on them.
            xpdfSpliceCloseInput(input);
        }
        xpdfSpliceCloseOutput(output);
    };

    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    double inProcess = 0;
    double command = -1;
    if (qpdf.isEmpty()) {
        inProcess = medianMs(splice);
    } else {
        // Four fixed arguments around the 100 paths, handed over as a list without a shell, so the
        // paths need no quoting.
        const QStringList arguments = QStringList{QStringLiteral("--empty"), QStringLiteral("--pages")} + files
                                      + QStringList{QStringLiteral("--"), theirs};
        // execute waits for the command to end, so starting a process is part of its time.
        std::tie(inProcess, command) = pairedMedianMs(splice, [&] { QProcess::execute(qpdf, arguments); });
    }

    std::printf("\nSplicing %d one-page PDFs into one file, median ms\n", count);
    std::printf("%-34s %10.1f   (%d pages)\n", "in process (our kit)", inProcess, pageCount(ours));
    // command keeps its initial -1 when qpdf isn't installed. Otherwise a ratio below 1 means that
    // splicing in process is faster.
    if (command > 0)
        std::printf("%-34s %10.1f   (%d pages)  ours is %.2fx its time\n", "qpdf --empty --pages ... -- out.pdf",
                    command, pageCount(theirs), inProcess / command);
    else
        std::printf("qpdf command not found\n");
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    // Names of tables to run (path, encode, throughput, splice); all without any.
    const QStringList chosen = application.arguments().mid(1);
    // The tables run in the order below, whatever the order of the arguments; a name that matches
    // none of them runs nothing.
    const auto wanted = [&chosen](const char* name) {
        return chosen.isEmpty() || chosen.contains(QLatin1String(name));
    };
    std::printf("Lirunda page benchmarks, %d cores\n", QThread::idealThreadCount());
    if (wanted("path"))
        pagePathTable();
    if (wanted("encode"))
        encoderTable();
    if (wanted("throughput"))
        throughputTable();
    if (wanted("splice"))
        spliceTable();
    return 0;
}
