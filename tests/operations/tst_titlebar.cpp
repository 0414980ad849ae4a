// The operations dock's title bar: its flat buttons, their order and look,
// and the commands they send.
#include "TestMain.h"

#include "operations/TitleBarWidget.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QToolButton>

// Drives a live TitleBarWidget and checks the layout of its buttons, their pressed color, the
// signal a click sends and the actions it offers to a menu. buttonsInOrder() walks the layout of
// the child named "frame" and hands the buttons to the first three tests, so the position in that
// layout decides which button is meant. Each test builds its own bar and shares no state with the
// others. Tests that measure, grab or click first show the bar and wait until it is exposed,
// because geometry and painting are settled only then.
class TestTitleBar : public QObject
{
    Q_OBJECT

private:
    // The flat buttons from left to right (the stretch between them skipped).
    static QList<QToolButton*> buttonsInOrder(TitleBarWidget& bar, int* stretchAt)
    {
        // Without a child of this name the loop below never runs, so the caller gets an empty list
        // and a stretchAt of -1.
        auto* frame = bar.findChild<QFrame*>(QStringLiteral("frame"));
        QList<QToolButton*> buttons;
        *stretchAt = -1;
        for (int i = 0; frame && i < frame->layout()->count(); ++i) {
            QLayoutItem* entry = frame->layout()->itemAt(i);
            if (entry->spacerItem()) {
                *stretchAt = i;
            } else if (QWidget* container = entry->widget()) {
                if (auto* button = container->findChild<QToolButton*>())
                    buttons << button;
            }
        }
        return buttons;
    }

private slots:
    void buttonsSitLeftAndRightOfTheStretch()
    {
        TitleBarWidget bar;
        bar.resize(662, 27);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        int stretchAt = -1;
        const QList<QToolButton*> buttons = buttonsInOrder(bar, &stretchAt);
        QCOMPARE(buttons.size(), 3);
        // The stretch is counted among the layout entries, so index 2 means two entries on its
        // left; the third button follows at a higher index.
        QCOMPARE(stretchAt, 2);
        QCOMPARE(buttons.at(0)->defaultAction()->text(), QStringLiteral("Clear successful operations"));
        QCOMPARE(buttons.at(1)->defaultAction()->text(), QStringLiteral("Clear finished operations"));
        QCOMPARE(buttons.at(2)->defaultAction()->text(), QStringLiteral("Close panel"));
        for (QToolButton* button : buttons) {
            QCOMPARE(button->parentWidget()->size(), QSize(26, 28));
            // All of the container but its lowest two pixels.
            QCOMPARE(button->geometry(), QRect(0, 0, 26, 26));
            QVERIFY(!button->icon().isNull());
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
        // A button's x is relative to its container, so the container's x is added to find its
        // place in the row.
        QVERIFY(buttons.at(0)->x() + buttons.at(0)->parentWidget()->x() < buttons.at(1)->parentWidget()->x());
        QVERIFY(buttons.at(2)->parentWidget()->x() > 600);
        // The form's own buttons are out of sight.
        const QList<QToolButton*> all = bar.findChildren<QToolButton*>();
        QCOMPARE(all.size(), 3);
    }

    void pressedButtonTurnsGray()
    {
        TitleBarWidget bar;
        bar.resize(662, 27);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        int stretchAt = -1;
        for (QToolButton* button : buttonsInOrder(bar, &stretchAt)) {
            // A corner pixel shows the background (or the border), never the icon.
            QCOMPARE(button->grab().toImage().pixelColor(1, 1), QColor(Qt::white));
            // setDown() changes the look without a mouse press or release, so no command is sent
            // while the colors are compared.
            button->setDown(true);
            QCOMPARE(button->grab().toImage().pixelColor(1, 1), QColor(128, 128, 128));
            button->setDown(false);
        }
    }

    void clickSendsItsCommandOnce_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("signal");
        QTest::newRow("clear successful") << 0 << "clearSuccess";
        QTest::newRow("clear finished") << 1 << "clearFinished";
        QTest::newRow("close panel") << 2 << "closePanel";
    }

    void clickSendsItsCommandOnce()
    {
        QFETCH(int, button);
        QFETCH(QString, signal);
        TitleBarWidget bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QSignalSpy success(&bar, &TitleBarWidget::clearSuccess);
        QSignalSpy finished(&bar, &TitleBarWidget::clearFinished);
        QSignalSpy close(&bar, &TitleBarWidget::closePanel);
        int stretchAt = -1;
        // The rows' numbers 0 to 2 rely on the button order that the first test checks, and at()
        // needs the index to exist.
        QTest::mouseClick(buttonsInOrder(bar, &stretchAt).at(button), Qt::LeftButton);
        // Two of the three spies must stay at zero, so a click that also sent a neighbouring
        // command would fail.
        QCOMPARE(success.count(), signal == QLatin1String("clearSuccess") ? 1 : 0);
        QCOMPARE(finished.count(), signal == QLatin1String("clearFinished") ? 1 : 0);
        QCOMPARE(close.count(), signal == QLatin1String("closePanel") ? 1 : 0);
    }

    void actionsForTheContextMenu()
    {
        TitleBarWidget bar;
        QAction* clear = bar.clearSelectedOperation();
        QVERIFY(clear);
        QCOMPARE(bar.clearSelectedOperation(), clear);
        QCOMPARE(clear->text(), QStringLiteral("Clear"));
        QCOMPARE(clear->toolTip(), QStringLiteral("Clear operation"));
        QVERIFY(!clear->icon().isNull());

        const QList<QAction*> own = bar.actions();
        // The bar's own list holds just the two bulk commands: neither the Clear action above nor
        // Close panel is among them.
        QCOMPARE(own.size(), 2);
        QCOMPARE(own.at(0)->text(), QStringLiteral("Clear successful operations"));
        QCOMPARE(own.at(1)->text(), QStringLiteral("Clear finished operations"));
        QSignalSpy finished(&bar, &TitleBarWidget::clearFinished);
        own.at(1)->trigger();
        QCOMPARE(finished.count(), 1);
    }
};

LIRUNDA_TEST_MAIN(TestTitleBar)
#include "tst_titlebar.moc"
