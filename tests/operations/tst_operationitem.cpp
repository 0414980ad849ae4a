// The operation item: its answers, the signals it sends while running, and
// that it falls silent once stopped.
#include "TestMain.h"

#include "operations/LongTimeOperationItem.h"

#include <QSignalSpy>

// Drives the item alone, with no panel or task attached. Signals are recorded by spies during the
// very call that sends them, so counts can be compared at once without running the event loop.
// Setup that must not be counted is done before the spies are made.
class TestOperationItem : public QObject
{
    Q_OBJECT

private slots:
    void newItemRunsAndCountsAsFailed()
    {
        LongTimeOperationItem item(LongTimeOperationItem::Copy, QStringLiteral("doc, Pages: 1-3"));
        QCOMPARE(item.taskType(), LongTimeOperationItem::Copy);
        QCOMPARE(item.documentTitle(), QStringLiteral("doc, Pages: 1-3"));
        QVERIFY(!item.isStopped());
        // Failure is the starting state: a job that ends without reporting success counts as
        // failed, with no need to say so.
        QVERIFY(item.isFailed());
        QVERIFY(!item.isCriticalTaskStatus());
        QVERIFY(item.taskStatus().isEmpty());
        QVERIFY(item.taskInfo().isEmpty());
        // The difference is taken without its sign and may be up to four seconds, so a slow run
        // does not fail the test.
        QVERIFY(qAbs(item.creationTime().secsTo(QDateTime::currentDateTime())) < 5);
    }

    void kindTexts_data()
    {
        // Kept as a number, so that values outside the enumeration, such as 7 and -1, can be cast
        // to it and tried.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("print") << 0 << "Print";
        QTest::newRow("copy") << 1 << "Copy";
        QTest::newRow("download") << 2 << "Download";
        QTest::newRow("order") << 3 << "Order";
        QTest::newRow("any other value") << 7 << "Not implemented";
        QTest::newRow("negative") << -1 << "Not implemented";
    }

    void kindTexts()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE(LongTimeOperationItem::expandTaskType(LongTimeOperationItem::TaskType(type)), text);
    }

    void statusIsCriticalOnlyUntilThePlainOneFollows()
    {
        LongTimeOperationItem item(LongTimeOperationItem::Print, QString());
        QSignalSpy statuses(&item, &LongTimeOperationItem::statusChanged);
        item.setCriticalTaskStatus(QStringLiteral("Network error"));
        QVERIFY(item.isCriticalTaskStatus());
        item.setTaskStatus(QStringLiteral("Printing page: 2"));
        QVERIFY(!item.isCriticalTaskStatus());
        QCOMPARE(item.taskStatus(), QStringLiteral("Printing page: 2"));
        // Critical and plain statuses share one signal, so a listener has to ask
        // isCriticalTaskStatus() to tell them apart.
        QCOMPARE(statuses.count(), 2);
        QCOMPARE(statuses.at(1).at(0).toString(), QStringLiteral("Printing page: 2"));
    }

    void progressAndInfoAreAnnounced()
    {
        LongTimeOperationItem item(LongTimeOperationItem::Download, QString());
        // Done before the spies exist, so the one progress signal read below can only come from
        // setting the value.
        item.setProgressMaximumValue(100);
        QSignalSpy progress(&item, &LongTimeOperationItem::progressChanged);
        QSignalSpy info(&item, &LongTimeOperationItem::infoChanged);
        item.setProgressCurrentValue(42);
        item.setTaskInfo(QStringLiteral("Downloaded: 1 Mb from 2 Mb"));
        QCOMPARE(item.taskProgressMaximum(), 100u);
        QCOMPARE(item.taskProgress(), 42u);
        QCOMPARE(progress.takeFirst().at(0).toInt(), 42);
        QCOMPARE(info.takeFirst().at(0).toString(), QStringLiteral("Downloaded: 1 Mb from 2 Mb"));
    }

    // Exactly one of finished() and aborted() is ever heard, and nothing
    // after it, though the item still takes the changes.
    void stopsOnceAndFallsSilent_data()
    {
        QTest::addColumn<bool>("abortFirst");
        // Whichever call comes first decides the outcome; the later ones change nothing.
        QTest::newRow("finished, then aborted") << false;
        QTest::newRow("aborted, then finished") << true;
    }

    void stopsOnceAndFallsSilent()
    {
        QFETCH(bool, abortFirst);
        LongTimeOperationItem item(LongTimeOperationItem::Print, QString());
        QSignalSpy finished(&item, &LongTimeOperationItem::finished);
        QSignalSpy aborted(&item, &LongTimeOperationItem::aborted);
        QSignalSpy statuses(&item, &LongTimeOperationItem::statusChanged);
        QSignalSpy progress(&item, &LongTimeOperationItem::progressChanged);

        for (int i = 0; i < 2; ++i) {
            // With abortFirst false, round 0 compares false with false and finishes, and round 1
            // compares false with true and aborts. With abortFirst true, the two calls come the
            // other way round.
            if (abortFirst != (i == 1))
                item.abortOperation();
            else
                item.finishOperation();
        }
        // A third stop, so that repeating a call is covered as well as mixing the two.
        item.finishOperation();
        QVERIFY(item.isStopped());
        // The sum shows that one signal was sent in all; the next line shows which of the two it
        // was.
        QCOMPARE(finished.count() + aborted.count(), 1);
        QCOMPARE(aborted.count(), abortFirst ? 1 : 0);

        // A task may still report for a moment after its item has stopped. The getters must show
        // the new values, while neither spy hears of them.
        item.setTaskStatus(QStringLiteral("Printing page: 3"));
        item.setProgressCurrentValue(3);
        QCOMPARE(item.taskStatus(), QStringLiteral("Printing page: 3"));
        QCOMPARE(item.taskProgress(), 3u);
        QCOMPARE(statuses.count(), 0);
        QCOMPARE(progress.count(), 0);
    }

    void onlyReportedSuccessClearsFailure()
    {
        LongTimeOperationItem failed(LongTimeOperationItem::Copy, QString());
        // Finishing says only that the work is over, not that it went well.
        failed.finishOperation();
        QVERIFY(failed.isFailed());

        LongTimeOperationItem succeeded(LongTimeOperationItem::Copy, QString());
        // Once reported, success stays even if an abort comes afterwards, as when the user presses
        // the button just as the job ends.
        succeeded.setTaskSuccessfulFinished();
        succeeded.abortOperation();
        QVERIFY(!succeeded.isFailed());
    }
};

LIRUNDA_TEST_MAIN(TestOperationItem)
#include "tst_operationitem.moc"
