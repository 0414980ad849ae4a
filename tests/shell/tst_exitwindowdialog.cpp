// The exit confirmation: what it shows with and without the "always close"
// box, and the one result code each way of ending it gives.
#include "TestMain.h"
#include "shell_support.h"

#include "shell/ExitWindowDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>

class TestExitWindowDialog : public QObject
{
    Q_OBJECT

private slots:
    void rememberBoxOnlyWhenOffered()
    {
        // Neither dialog is shown in this test, so isVisible() would be false for all parts.
        // isVisibleTo() tells instead whether a part would appear if its dialog did.
        ExitWindowDialog offering(true, nullptr);
        ExitWindowDialog plain(false, nullptr);
        QVERIFY(part<QCheckBox>(&offering, "rememberCloseAllCheckBox")->isVisibleTo(&offering));
        QVERIFY(part<QFrame>(&offering, "line")->isVisibleTo(&offering));
        QVERIFY(!part<QCheckBox>(&plain, "rememberCloseAllCheckBox")->isVisibleTo(&plain));
        QVERIFY(!part<QFrame>(&plain, "line")->isVisibleTo(&plain));

        // Each is fixed at the smallest size of what it shows.
        for (ExitWindowDialog* dialog : { &offering, &plain }) {
            QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
            QCOMPARE(dialog->size(), dialog->minimumSize());
        }
        // The box and the line take no room when they are not offered: the plain dialog is lower,
        // not the same size with a gap.
        QVERIFY(plain.height() < offering.height());
        QVERIFY(part<QPushButton>(&plain, "cancelButton")->isDefault());
    }

    void oneResultForEveryEnding_data()
    {
        QTest::addColumn<bool>("offerRemember");
        QTest::addColumn<bool>("tickRemember");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("result");
        // The codes are 0 for staying, 2 for closing and 3 for closing without being asked again.
        // The tick counts only together with the close button: with Cancel or Escape a ticked box
        // still gives 0, not 3.
        QTest::newRow("Close") << true << false << "close" << 2;
        QTest::newRow("Close with the box ticked: do not ask again") << true << true << "close" << 3;
        QTest::newRow("Close without the box offered") << false << false << "close" << 2;
        QTest::newRow("Cancel, even with the box ticked") << true << true << "cancel" << 0;
        QTest::newRow("Escape") << true << true << "escape" << 0;
        QTest::newRow("Return presses Cancel") << true << false << "return" << 0;
        QTest::newRow("window closed") << false << false << "window" << 0;
    }

    void oneResultForEveryEnding()
    {
        QFETCH(bool, offerRemember);
        QFETCH(bool, tickRemember);
        QFETCH(QString, ending);
        QFETCH(int, result);

        ExitWindowDialog dialog(offerRemember, nullptr);
        // The spy has to listen before the dialog opens, so that a finish at any moment is
        // counted.
        QSignalSpy finished(&dialog, &QDialog::finished);
        // open() returns at once, where exec() would block, so the test itself can click and type
        // once the window is exposed.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (tickRemember)
            QTest::mouseClick(part<QCheckBox>(&dialog, "rememberCloseAllCheckBox"), Qt::LeftButton);

        if (ending == QLatin1String("close"))
            QTest::mouseClick(part<QPushButton>(&dialog, "closeAllButton"), Qt::LeftButton);
        else if (ending == QLatin1String("cancel"))
            QTest::mouseClick(part<QPushButton>(&dialog, "cancelButton"), Qt::LeftButton);
        else if (ending == QLatin1String("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else if (ending == QLatin1String("return"))
            QTest::keyClick(&dialog, Qt::Key_Return);
        else
            dialog.close();

        // A failed comparison leaves the test here, so first() below is not called on an empty
        // list. Two signals for one ending would fail as well.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
        QCOMPARE(dialog.result(), result);
        QVERIFY(!dialog.isVisible());
    }
};

LIRUNDA_TEST_MAIN(TestExitWindowDialog)
#include "tst_exitwindowdialog.moc"
