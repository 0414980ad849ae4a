// The splice side of the PDF kit, checked by reading its output back.
#include "PdfFixtures.h"
#include "TestMain.h"

#include "platform/PdfSpliceKit.h"

#include <poppler-qt5.h>

#include <QFile>
#include <QThreadPool>
#include <QtConcurrent>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using testsupport::PdfPageDescription;

namespace {

PdfPageDescription labelled(const QString& label, QSizeF size = QSizeF(595, 842), int rotation = 0,
                     const QString& version = QString())
{
    PdfPageDescription description;
    description.label = label;
    description.size = size;
    description.rotation = rotation;
    description.version = version;
    return description;
}

// A file that cannot be opened reads as empty, so a check that something is absent from the file
// also passes when there is no file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives null when the bytes are refused. The tests keep the array unchanged until the input is
// closed.
PdfSpliceInput* openInput(const QByteArray& pdf)
{
    return xpdfSpliceOpenInputMem(pdf.constData(), std::size_t(pdf.size()));
}

} // namespace

// The order of calls is: open an input, open the output with a version, add pages by number from
// 1, close the input, close the output. Adding and closing the output answer 1 for success and 0
// for failure. Results are judged on the finished file, read back through poppler or by its first
// bytes.
class TestPdfSpliceKit : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so a missing temporary folder is reported as such and not as a splice
    // failure. The folder is shared, so tests and data rows use different file names.
    void init() { QVERIFY(m_folder.isValid()); }

    void appendsPagesInOrder()
    {
        const QString path = m_folder.filePath(QStringLiteral("order.pdf"));
        // The versions are 1.6, 1.4 and 1.7 so that the first is neither the lowest, the highest
        // nor the last; a header of 1.6 can then come only from the first page.
        const QList<PdfPageDescription> pages = {labelled(QStringLiteral("Fourth"), {595, 842}, 0, QStringLiteral("1.6")),
                                          labelled(QStringLiteral("Second"), {842, 595}, 90, QStringLiteral("1.4")),
                                          labelled(QStringLiteral("Ninth"), {300, 500}, 0, QStringLiteral("1.7"))};
        PdfSpliceOutput* output = nullptr;
        for (const PdfPageDescription& description : pages) {
            // Each input's bytes go away right after it is closed, as the copy job does it.
            QByteArray pdf = testsupport::onePagePdf(description);
            PdfSpliceInput* input = openInput(pdf);
            QVERIFY(input);
            if (!output) {
                // The output is opened late because its version is taken from the first input.
                output = xpdfSpliceOpenOutput(QFile::encodeName(path).constData(), xpdfSpliceGetPDFVersion(input));
                QVERIFY(output);
            }
            QCOMPARE(xpdfSpliceAddPage(input, 1, output), 1);
            // The input is closed before its bytes are overwritten. From here on the output must
            // hold all it needs of the page, or the x bytes would end up in the file or break it.
            xpdfSpliceCloseInput(input);
            pdf.fill('x');
        }
        // The file is read while the output is still open: the end marker may appear only on
        // closing, so a splice broken off midway cannot pass for a finished PDF.
        QVERIFY2(!readFile(path).contains("%%EOF"), "incomplete until the output is closed");
        QCOMPARE(xpdfSpliceCloseOutput(output), 1);

        const QByteArray written = readFile(path);
        QVERIFY(written.startsWith("%PDF-1.6\n")); // the first page's version
        const QStringList texts = testsupport::pdfPageTexts(written);
        QCOMPARE(texts.size(), pages.size());
        std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(written));
        for (int i = 0; i < pages.size(); ++i) {
            // The label opens the page text, so comparing the start is enough and other text on
            // the page does no harm. Labels out of alphabetical order show that pages keep the
            // order of adding.
            QVERIFY2(texts.at(i).startsWith(pages.at(i).label), qPrintable(texts.at(i).left(20)));
            std::unique_ptr<Poppler::Page> page(document->page(i));
            // poppler reports the size as shown, after rotation: the 842 by 595 page turned by 90
            // comes back as 595 by 842. Its page index starts at 0, unlike the kit's numbers.
            const QSizeF shown = pages.at(i).rotation % 180 ? pages.at(i).size.transposed() : pages.at(i).size;
            QCOMPARE(page->pageSizeF(), shown);
        }
    }

    void writesTheVersionItIsGiven_data()
    {
        QTest::addColumn<QString>("inputVersion");
        QTest::addColumn<double>("version");
        QTest::addColumn<QByteArray>("header");

        QTest::newRow("1.3") << QStringLiteral("1.3") << 1.3 << QByteArray("%PDF-1.3");
        QTest::newRow("1.5") << QStringLiteral("1.5") << 1.5 << QByteArray("%PDF-1.5");
        QTest::newRow("1.7") << QStringLiteral("1.7") << 1.7 << QByteArray("%PDF-1.7");
        QTest::newRow("2.0") << QStringLiteral("2.0") << 2.0 << QByteArray("%PDF-2.0");
    }

    void writesTheVersionItIsGiven()
    {
        QFETCH(QString, inputVersion);
        QFETCH(double, version);
        QFETCH(QByteArray, header);

        const QByteArray pdf = testsupport::onePagePdf(labelled(QStringLiteral("V"), {200, 200}, 0, inputVersion));
        PdfSpliceInput* input = openInput(pdf);
        QVERIFY(input);
        QCOMPARE(xpdfSpliceGetPDFVersion(input), version);
        // One file per version, so no row can read what an earlier row wrote.
        const QString path = m_folder.filePath(inputVersion + QStringLiteral(".pdf"));
        PdfSpliceOutput* output = xpdfSpliceOpenOutput(QFile::encodeName(path).constData(), version);
        QVERIFY(output);
        QCOMPARE(xpdfSpliceAddPage(input, 1, output), 1);
        xpdfSpliceCloseInput(input);
        QCOMPARE(xpdfSpliceCloseOutput(output), 1);
        // The header is eight characters long, for example %PDF-1.3. Comparing them all also
        // catches a version printed with the wrong digit after the point.
        QCOMPARE(readFile(path).left(8), header);
    }

    void refusesAndSkipsWhatItCannotUse()
    {
        const QByteArray pdf = testsupport::onePagePdf(labelled(QStringLiteral("Only")));
        // The last entry is the first third of a valid file: the right beginning alone must not be
        // enough.
        for (const QByteArray& junk : {QByteArray("no pdf here"), QByteArray(), pdf.left(pdf.size() / 3)})
            QVERIFY(!openInput(junk));

        const QByteArray missingFolder = QFile::encodeName(m_folder.filePath(QStringLiteral("none/out.pdf")));
        // The folder none does not exist, and opening the output must fail instead of waiting for
        // the first page to do so.
        QVERIFY(!xpdfSpliceOpenOutput(missingFolder.constData(), 1.4));
        const QByteArray path = QFile::encodeName(m_folder.filePath(QStringLiteral("refusals.pdf")));
        // NaN has to be refused explicitly, since both a lower and an upper bound test are false
        // for it.
        for (double version : {0.0, -1.4, 10.0, double(NAN)})
            QVERIFY(!xpdfSpliceOpenOutput(path.constData(), version));
        QVERIFY(!xpdfSpliceOpenOutput("", 1.4));
        QVERIFY(!xpdfSpliceOpenOutput(nullptr, 1.4));

        PdfSpliceInput* input = openInput(pdf);
        // The same path was refused four times for its version; with a valid version it must open
        // normally.
        PdfSpliceOutput* output = xpdfSpliceOpenOutput(path.constData(), 1.4);
        QVERIFY(input && output);
        // The document has one page, so 0 and 2 are just outside on either side. A refused page
        // must not spoil the output, to which two pages are added further down.
        QCOMPARE(xpdfSpliceAddPage(input, 0, output), 0);
        QCOMPARE(xpdfSpliceAddPage(input, 2, output), 0);
        QCOMPARE(xpdfSpliceAddPage(nullptr, 1, output), 0);
        QCOMPARE(xpdfSpliceAddPage(input, 1, nullptr), 0);
        // The same page twice is two pages.
        QCOMPARE(xpdfSpliceAddPage(input, 1, output), 1);
        QCOMPARE(xpdfSpliceAddPage(input, 1, output), 1);
        xpdfSpliceCloseInput(input);
        QCOMPARE(xpdfSpliceCloseOutput(output), 1);
        // 0.0 is itself a version that opening an output refuses, so a null input's answer cannot
        // start a file by accident.
        QCOMPARE(xpdfSpliceGetPDFVersion(nullptr), 0.0);
        xpdfSpliceCloseInput(nullptr);
        QCOMPARE(xpdfSpliceCloseOutput(nullptr), 0);

        // Exactly two pages: the refused calls have left nothing behind in the file.
        QCOMPARE(testsupport::pdfPageTexts(readFile(QFile::decodeName(path))).size(), 2);
    }

    void splicesOnSeveralThreadsAtOnce()
    {
        QVector<QByteArray> pdfs;
        for (int i = 0; i < 10; ++i)
            pdfs.append(testsupport::onePagePdf(labelled(QStringLiteral("Page %1").arg(i))));
        // Four threads whatever the machine has, so that all four jobs can overlap. If a check
        // below ends the test early, the pool's destructor still waits for the running jobs.
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        QVector<QFuture<int>> jobs;
        for (int job = 0; job < 4; ++job) {
            const QByteArray path = QFile::encodeName(m_folder.filePath(QStringLiteral("job%1.pdf").arg(job)));
            // The captures are copies, so each job has its own list and path. The copies share the
            // page bytes, which are only read.
            jobs.append(QtConcurrent::run(&pool, [pdfs, path] {
                PdfSpliceOutput* output = xpdfSpliceOpenOutput(path.constData(), 1.4);
                int added = 0;
                for (const QByteArray& pdf : pdfs) {
                    PdfSpliceInput* input = openInput(pdf);
                    // Each successful page adds 1, so ten pages give 10. The count is returned for
                    // checking on the test's thread, because a QCOMPARE in here would try to leave
                    // a lambda that has to return an int.
                    added += xpdfSpliceAddPage(input, 1, output);
                    xpdfSpliceCloseInput(input);
                }
                // -1 cannot be mistaken for a page count, so a failed close is told apart from
                // missing pages.
                return xpdfSpliceCloseOutput(output) ? added : -1;
            }));
        }
        for (int job = 0; job < jobs.size(); ++job) {
            // result() waits for the job, so the file is complete and closed before it is read.
            QCOMPARE(jobs[job].result(), pdfs.size());
            const QStringList texts =
                testsupport::pdfPageTexts(readFile(m_folder.filePath(QStringLiteral("job%1.pdf").arg(job))));
            QCOMPARE(texts.size(), pdfs.size());
            // With the count right, Page 9 at the end shows that the last page added also came out
            // last.
            QVERIFY(texts.last().startsWith(QStringLiteral("Page 9")));
        }
    }

private:
    // Deletes the folder and all files in it when the test object goes.
    QTemporaryDir m_folder;
};

LIRUNDA_TEST_MAIN(TestPdfSpliceKit)
#include "tst_pdfsplicekit.moc"
