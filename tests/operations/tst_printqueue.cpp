// Printing for real: print jobs through the standard back end on a queue of
// a scheduler of the test's own, whose output PDF is read back.
#include "FakeService.h"
#include "PrintScheduler.h"
#include "TestMain.h"
#include "operations_support.h"

#include "operations/LongTimeOperationItem.h"
#include "operations/PrintTask.h"
#include "operations/StandardPrintPerformer.h"

#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>

class TestPrintQueue : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    PrintScheduler m_scheduler;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_scheduler.start(&error), qPrintable(error));
        QVERIFY(testsupport::startAsTheService(m_service));
        m_service.route(QStringLiteral("/doc/9/access/print"), FakeResponse::json(R"({"Allowed": true})"));
        operationstest::serveBandedPages(m_service, QStringLiteral("/doc/9"), QStringLiteral("print"), Qt::red);
    }

    void cleanupTestCase() { m_scheduler.stop(); }

    void queueIsSeenByThePrintSupport()
    {
        QVERIFY(QPrinterInfo::availablePrinterNames().contains(m_scheduler.queueName()));
    }

    void jobPrintsOnTheQueue_data()
    {
        QTest::addColumn<bool>("mono");
        QTest::newRow("colour") << false;
        QTest::newRow("black and white") << true;
    }

    void jobPrintsOnTheQueue()
    {
        QFETCH(bool, mono);
        m_scheduler.removeOutput();
        QSharedPointer<QPrinter> printer(new QPrinter(QPrinter::HighResolution));
        printer->setPrinterName(m_scheduler.queueName());
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setPageOrientation(QPageLayout::Portrait);
        printer->setColorMode(mono ? QPrinter::GrayScale : QPrinter::Color);
        QCOMPARE(printer->outputFormat(), QPrinter::NativeFormat);

        auto* performer = new StandardPrintPerformer(printer);
        QPointer<PrintTask> task = new PrintTask(m_service.url(QStringLiteral("/doc/9")), { 2, 1, 3 }, performer,
                                                 QString(), nullptr);
        operationstest::TaskLog log(task);
        task->start();
        QTRY_VERIFY_WITH_TIMEOUT(!task, 60000);
        delete performer;
        QVERIFY2(log.hasSucceeded(), qPrintable(log.events.join(QLatin1Char('\n'))));

        QByteArray pdf;
        QTRY_VERIFY2_WITH_TIMEOUT(!(pdf = m_scheduler.output()).isEmpty() && m_scheduler.isIdle(),
                                  qPrintable(m_scheduler.log()), 60000);
        const QList<QSizeF> sizes = operationstest::pdfPageSizes(pdf);
        QCOMPARE(sizes.size(), 3);
        for (const QSizeF& size : sizes) {
            QVERIFY2(qAbs(size.width() - 595) < 2 && qAbs(size.height() - 842) < 2,
                     qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        }
        QList<int> bands;
        bool colour = false;
        for (const QImage& page : operationstest::renderPdf(pdf, 30)) {
            bands << operationstest::darkestBand(page);
            colour = colour || operationstest::hasColour(page);
        }
        QCOMPARE(bands, (QList<int> { 2, 1, 3 }));
        QCOMPARE(colour, !mono);
    }
};

LIRUNDA_TEST_MAIN(TestPrintQueue)
#include "tst_printqueue.moc"
