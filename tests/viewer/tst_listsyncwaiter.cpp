// The wait for a bookmark or cart list behind the viewer's modal box: when
// it waits at all, and how each way of ending the wait answers.
#include "TestMain.h"

#include "service/RemotePageSet.h"
#include "viewer/ListSyncWaiter.h"

#include <QMessageBox>
#include <QPushButton>

#include <functional>

using Ending = std::function<void(QMessageBox*&)>;
Q_DECLARE_METATYPE(Ending)

namespace {

QMessageBox* waitBox()
{
    auto* box = new QMessageBox;
    box->addButton(QMessageBox::Cancel);
    box->setModal(true);
    return box;
}

} // namespace

class TestListSyncWaiter : public QObject
{
    Q_OBJECT

private slots:
    void noWaitWithoutALoadingList_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("not loaded") << int(RemotePageSet::NotLoaded);
        QTest::newRow("loaded") << int(RemotePageSet::Loaded);
        QTest::newRow("failed") << int(RemotePageSet::Failed);
        QTest::newRow("reset, query pending") << int(RemotePageSet::ResetPending);
    }

    void noWaitWithoutALoadingList()
    {
        QFETCH(int, state);
        QScopedPointer<QMessageBox> box(waitBox());
        QVERIFY(ListSyncWaiter::wait(*box, state, QStringLiteral("wait")));
        QVERIFY(!box->isVisible());
    }

    void waitEnds_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<bool>("goOn");

        const Ending release = [](QMessageBox*& box) { ListSyncWaiter::release(*box); };
        const Ending cancel = [](QMessageBox*& box) { box->button(QMessageBox::Cancel)->click(); };
        const Ending escape = [](QMessageBox*& box) { QTest::keyClick(box, Qt::Key_Escape); };
        const Ending destroy = [](QMessageBox*& box) {
            delete box;
            box = nullptr;
        };
        QTest::newRow("list arrived") << int(RemotePageSet::Loading) << release << true;
        QTest::newRow("list arrived after a reset") << int(RemotePageSet::Reloading) << release << true;
        QTest::newRow("cancelled") << int(RemotePageSet::Loading) << cancel << false;
        QTest::newRow("escape") << int(RemotePageSet::Loading) << escape << false;
        QTest::newRow("box gone with its viewer") << int(RemotePageSet::Reloading) << destroy << false;
    }

    void waitEnds()
    {
        QFETCH(int, state);
        QFETCH(Ending, ending);
        QFETCH(bool, goOn);

        QMessageBox* box = waitBox();
        bool secondAnswer = true;
        QTimer::singleShot(0, [&] {
            QVERIFY(box->isVisible());
            QCOMPARE(box->text(), QStringLiteral("Synchronizing, please wait..."));
            QCOMPARE(box->windowTitle(), QStringLiteral("Lirunda"));
            // A second action meanwhile does not wait.
            secondAnswer = ListSyncWaiter::wait(*box, state, QStringLiteral("again"));
            ending(box);
        });
        QCOMPARE(ListSyncWaiter::wait(*box, state, QStringLiteral("Synchronizing, please wait...")), goOn);
        QCOMPARE(secondAnswer, false);
        if (box)
            QVERIFY(!box->isVisible());
        delete box;
    }

    void releaseWithoutAWaitDoesNothing()
    {
        QScopedPointer<QMessageBox> box(waitBox());
        box->setResult(7);
        ListSyncWaiter::release(*box);
        QCOMPARE(box->result(), 7);
    }
};

LIRUNDA_TEST_MAIN(TestListSyncWaiter)
#include "tst_listsyncwaiter.moc"
