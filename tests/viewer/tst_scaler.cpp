// The zoom controller: free and fixed values, the eight steps as actions and
// as the zoom box's list, half steps in and out, pending corrections, and the
// exclusive group the viewer's fit modes share with the free zoom.
#include "TestMain.h"

#include "viewer/Scaler.h"

#include <QAction>
#include <QActionGroup>
#include <QStringListModel>

namespace {

QAction* freeAction(const Scaler& scaler)
{
    return scaler.scaleStatesActions()->actions().first();
}

// The controller's signals, and triggers of its mode group, as text in order.
class SignalLog : public QObject
{
public:
    explicit SignalLog(Scaler* scaler)
    {
        connect(scaler, qOverload<qreal>(&Scaler::scaleChanged), this,
                [this](qreal value) { lines << QStringLiteral("value %1").arg(value); });
        connect(scaler, qOverload<QString>(&Scaler::scaleChanged), this,
                [this](const QString& text) { lines << QStringLiteral("text %1").arg(text); });
        connect(scaler, &Scaler::increaseEnabledChanged, this,
                [this](bool on) { lines << QStringLiteral("in %1").arg(on); });
        connect(scaler, &Scaler::decreaseEnabledChanged, this,
                [this](bool on) { lines << QStringLiteral("out %1").arg(on); });
        connect(scaler->scaleStatesActions(), &QActionGroup::triggered, this, [this](QAction*) { lines << "free"; });
    }

    QStringList lines;
};

// "set 1.5" (free), "fix 4" (fit mode), "step 2" (the third step's action),
// "in", "out", "begin", "end", "log" (start recording here).
void run(Scaler& scaler, const QString& step)
{
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const double argument = step.section(QLatin1Char(' '), 1).toDouble();
    if (verb == QLatin1String("set"))
        scaler.setValue(argument);
    else if (verb == QLatin1String("fix"))
        scaler.setValue(argument, true);
    else if (verb == QLatin1String("step"))
        scaler.baseScalesActions()->actions().at(int(argument))->trigger();
    else if (verb == QLatin1String("in"))
        scaler.increase();
    else if (verb == QLatin1String("out"))
        scaler.decrease();
    else if (verb == QLatin1String("begin"))
        scaler.beginNotifyScaleCorrection();
    else if (verb == QLatin1String("end"))
        scaler.endNotifyScaleCorrection();
}

} // namespace

class TestScaler : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<double>("current");
        QTest::addColumn<bool>("freeChecked");

        QTest::newRow("the first value always reports, as a free value")
            << QStringList { "log", "set 1" }
            << QStringList { "free", "in 1", "out 1", "value 1", "text 100%" } << 1.0 << true;
        QTest::newRow("a fixed value reports without the free mode")
            << QStringList { "log", "fix 1" } << QStringList { "in 1", "out 1", "value 1", "text 100%" } << 1.0
            << false;
        QTest::newRow("0 and -5 become 0.0001, shown as 0.01%")
            << QStringList { "fix 1", "log", "fix 0", "fix -5" }
            << QStringList { "in 1", "out 0", "value 0.0001", "text 0.01%", "text 0.01%" } << 0.0001 << false;
        QTest::newRow("four decimals, rounded down")
            << QStringList { "fix 1", "log", "fix 1.23456" }
            << QStringList { "in 1", "out 1", "value 1.2345", "text 123.45%" } << 1.2345 << false;
        QTest::newRow("a typed 115% stays 115%, not 114.99%")
            << QStringList { "fix 1", "log", "fix 1.15" }
            << QStringList { "in 1", "out 1", "value 1.15", "text 115%" } << 1.15 << false;
        QTest::newRow("the same value again: only the text, and the free trigger")
            << QStringList { "set 1", "log", "set 1" } << QStringList { "free", "text 100%" } << 1.0 << true;
        QTest::newRow("a pending correction reports the unchanged value once")
            << QStringList { "fix 2", "log", "begin", "fix 2", "fix 2" }
            << QStringList { "value 2", "text 200%", "text 200%" } << 2.0 << false;
        QTest::newRow("a correction with a new value reports it twice")
            << QStringList { "fix 2", "log", "begin", "fix 1.5" }
            << QStringList { "in 1", "out 1", "value 1.5", "value 1.5", "text 150%" } << 1.5 << false;
        QTest::newRow("end drops pending corrections")
            << QStringList { "fix 2", "log", "begin", "begin", "end", "fix 2" } << QStringList { "text 200%" } << 2.0
            << false;
        QTest::newRow("zoom in from 100% by half steps up to 300%")
            << QStringList { "set 1", "in", "in", "in", "in", "in", "in", "in", "in", "in", "in", "log", "in" }
            << QStringList {} << 3.0 << true;
        QTest::newRow("zoom in from 100%: 112.5% first")
            << QStringList { "fix 1", "log", "in" }
            << QStringList { "free", "in 1", "out 1", "value 1.125", "text 112.5%" } << 1.125 << true;
        QTest::newRow("at 300% zoom in enables nothing more")
            << QStringList { "fix 2.75", "log", "in" }
            << QStringList { "free", "in 0", "out 1", "value 3", "text 300%" } << 3.0 << true;
        QTest::newRow("zoom out from 100%: 87.5%, 75%, 62.5%, 50%, then nothing")
            << QStringList { "set 1", "out", "out", "out", "log", "out", "out" }
            << QStringList { "free", "in 1", "out 0", "value 0.5", "text 50%" } << 0.5 << true;
        QTest::newRow("increase at 3 and decrease at 0.5 only check the free mode")
            << QStringList { "fix 3", "in", "fix 0.5", "log", "out" } << QStringList {} << 0.5 << true;
        QTest::newRow("decrease from 4 (a fit value) goes to 3")
            << QStringList { "fix 4", "log", "out" }
            << QStringList { "free", "in 0", "out 1", "value 3", "text 300%" } << 3.0 << true;
        QTest::newRow("increase from 0.3 goes to 0.5")
            << QStringList { "fix 0.3", "log", "in" }
            << QStringList { "free", "in 1", "out 0", "value 0.5", "text 50%" } << 0.5 << true;
        QTest::newRow("increase from 1.2 goes to the next step (past the midpoint)")
            << QStringList { "fix 1.2", "in" } << QStringList {} << 1.25 << true;
        QTest::newRow("increase from 1.1 goes to the midpoint")
            << QStringList { "fix 1.1", "in" } << QStringList {} << 1.125 << true;
        QTest::newRow("decrease from 1.2 goes to the midpoint, from 1.1 to the step")
            << QStringList { "fix 1.2", "out", "fix 1.1", "out" } << QStringList {} << 1.0 << true;
        QTest::newRow("zoom is at most 3200%") << QStringList { "fix 1000", "log", "set 33" }
                                               << QStringList { "free", "text 3200%" } << 32.0 << true;
        QTest::newRow("a step action sets its step as a free value")
            << QStringList { "fix 1", "log", "step 5" }
            << QStringList { "free", "in 1", "out 1", "value 2", "text 200%" } << 2.0 << true;
    }

    void sequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(double, current);
        QFETCH(bool, freeChecked);

        Scaler scaler(nullptr);
        scaler.setBaseScalesActionsEnabled(true);
        SignalLog log(&scaler);
        for (const QString& step : qAsConst(steps)) {
            if (step == QLatin1String("log"))
                log.lines.clear();
            else
                run(scaler, step);
        }
        if (!steps.contains(QStringLiteral("log")))
            log.lines.clear();
        QCOMPARE(log.lines, expected);
        QCOMPARE(scaler.current(), current);
        QCOMPARE(freeAction(scaler)->isChecked(), freeChecked);
    }

    void notANumberChangesNothing()
    {
        Scaler scaler(nullptr);
        scaler.setValue(1.5, true);
        SignalLog log(&scaler);
        scaler.setValue(qQNaN());
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(scaler.current(), 1.5);
        scaler.setValue(qInf(), true);
        QCOMPARE(scaler.current(), Scaler::maxScale);
    }

    void stepsAsActionsAndList()
    {
        Scaler scaler(nullptr);
        QCOMPARE(scaler.current(), -1.0);
        const QStringList texts { "50%", "75%", "100%", "125%", "150%", "200%", "250%", "300%" };
        QCOMPARE(scaler.baseScalesModel()->stringList(), texts);

        const QList<QAction*> actions = scaler.baseScalesActions()->actions();
        QStringList actionTexts;
        for (QAction* action : actions) {
            actionTexts << action->text();
            // Until the viewer reports an opened document.
            QVERIFY(!action->isEnabled());
        }
        QCOMPARE(actionTexts, texts);
        scaler.setBaseScalesActionsEnabled(true);
        for (QAction* action : actions)
            QVERIFY(action->isEnabled());

        // The zoom box's choice goes by index; one outside the list is the smallest zoom.
        scaler.activateBaseScale(6);
        QCOMPARE(scaler.current(), 2.5);
        scaler.activateBaseScale(8);
        QCOMPARE(scaler.current(), Scaler::minScale);
    }

    // The viewer's fit actions join the group: one mode at a time.
    void fitModesAndFreeZoomTakeTurns()
    {
        Scaler scaler(nullptr);
        QActionGroup* modes = scaler.scaleStatesActions();
        QVERIFY(modes->isExclusive());
        QAction* free = freeAction(scaler);
        QVERIFY(free->isCheckable());
        QVERIFY(free->text().isEmpty());

        QAction fitWidth(QStringLiteral("Zoom width"));
        fitWidth.setCheckable(true);
        modes->addAction(&fitWidth);
        QSignalSpy triggered(modes, &QActionGroup::triggered);

        fitWidth.trigger();
        QVERIFY(fitWidth.isChecked());
        scaler.setValue(1.4, true); // the fit computes its value
        QVERIFY(fitWidth.isChecked());
        QVERIFY(!free->isChecked());

        scaler.setValue(1.2); // the user types a value
        QVERIFY(free->isChecked());
        QVERIFY(!fitWidth.isChecked());
        QCOMPARE(triggered.count(), 2);
        QCOMPARE(triggered.last().first().value<QAction*>(), free);

        fitWidth.trigger();
        scaler.increase(); // zooming in leaves the fit mode
        QVERIFY(free->isChecked());
        QVERIFY(!fitWidth.isChecked());
    }
};

LIRUNDA_TEST_MAIN(TestScaler)
#include "tst_scaler.moc"
