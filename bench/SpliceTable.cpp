// Splicing one-page PDFs into one file in process, as the copy job does,
// against the qpdf command.
#include "BenchSupport.h"
#include "BenchTables.h"

#include "PdfFixtures.h"

#include "platform/PdfSpliceKit.h"

#include <poppler-qt5.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace bench {

namespace {

int pageCount(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(file.readAll()));
    return document ? document->numPages() : -1;
}

} // namespace

void spliceTable()
{
    const int count = 100;
    QTemporaryDir folder;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        testsupport::PdfPageDescription description;
        description.label = QStringLiteral("Copied page %1").arg(i + 1);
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
        PdfSpliceOutput* output = nullptr;
        for (const QString& path : qAsConst(files)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray pdf = file.readAll();
            PdfSpliceInput* input = xpdfSpliceOpenInputMem(pdf.constData(), std::size_t(pdf.size()));
            if (!output)
                output = xpdfSpliceOpenOutput(QFile::encodeName(ours).constData(), xpdfSpliceGetPDFVersion(input));
            xpdfSpliceAddPage(input, 1, output);
            xpdfSpliceCloseInput(input);
        }
        xpdfSpliceCloseOutput(output);
    };

    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    double inProcess = 0;
    double command = -1;
    if (qpdf.isEmpty()) {
        std::vector<double> runs;
        for (int run = 0; run < 5; ++run)
            runs.push_back(millisecondsOf(splice));
        inProcess = median(runs);
    } else {
        const QStringList arguments = QStringList{QStringLiteral("--empty"), QStringLiteral("--pages")} + files
                                      + QStringList{QStringLiteral("--"), theirs};
        const Paired times = pairedCallMedians([&] { QProcess::execute(qpdf, arguments); }, splice);
        command = times.reference;
        inProcess = times.ours;
    }

    std::printf("\nSplicing %d one-page PDFs into one file, median ms, in turns\n", count);
    std::printf("%-34s %10.1f   (%d pages)\n", "in process (our kit)", inProcess, pageCount(ours));
    if (command > 0)
        std::printf("%-34s %10.1f   (%d pages)  ours is %.2fx its time\n", "qpdf --empty --pages ... -- out.pdf",
                    command, pageCount(theirs), inProcess / command);
    else
        std::printf("qpdf command not found\n");
}
} // namespace bench
