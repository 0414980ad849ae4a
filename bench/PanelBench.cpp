// The operations panel taking a large order: the GUI thread's time from
// announcing an order of 1,000 steps (its row, then its step rows) until
// the tree has painted again, with no earlier order and with earlier orders
// of the same size unfolded. The reference, in turns with it in the same
// run, is a plain QTreeView over a QStandardItemModel that gets the same
// rows (texts made from the same items, the step rows built before they
// enter the model). Wall time and the GUI thread's own processor time,
// medians; run it through scripts/bench ("scripts/bench panel"; options
// --runs N and --earlier N,N,...).
#include "TestEnvironment.h"

#include "operations/LongTimeOperationItem.h"
#include "operations/LongTimeOperationManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QQueue>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

const int stepsPerOrder = 1000;
const QSize windowSize(1200, 600);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Tells when a widget has painted since the last reset.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget)
    {
        widget->installEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Runs the event loop until the watched widget has painted (at most a
// minute, for a very slow panel).
bool waitForPaint(PaintWatch& watch)
{
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return watch.painted;
}

struct Order
{
    std::unique_ptr<LongTimeOperationItem> root;
    std::vector<LongTimeOperationItem*> steps;
};

// An order as the order task announces it: its item, and one item per step
// titled with its document and pages, "Pending...".
Order makeOrder(int number)
{
    Order order;
    order.root.reset(new LongTimeOperationItem(LongTimeOperationItem::Order, QString::number(number)));
    order.root->setProgressMaximumValue(1);
    order.root->setProgressCurrentValue(0);
    for (int i = 0; i < stepsPerOrder; ++i) {
        auto* step = new LongTimeOperationItem(i % 2 ? LongTimeOperationItem::Copy : LongTimeOperationItem::Print,
                                               QStringLiteral("https://portal.lirunda.example/doc/%1, Pages: 1-%2")
                                                   .arg(number * stepsPerOrder + i)
                                                   .arg(1 + i % 40));
        step->setProgressMaximumValue(quint32(1 + i % 40));
        step->setProgressCurrentValue(0);
        step->setTaskStatus(QStringLiteral("Pending..."));
        order.steps.push_back(step);
    }
    return order;
}

struct Sample
{
    double wallMs = 0;
    double cpuMs = 0;
};

// Times work() and the event loop until the widget has painted.
Sample timed(QWidget* painted, const std::function<void()>& work)
{
    PaintWatch watch(painted);
    QElapsedTimer clock;
    clock.start();
    const qint64 cpu = threadCpuNs();
    work();
    painted->update();
    if (!waitForPaint(watch))
        std::printf("no paint within a minute\n");
    return { double(clock.nsecsElapsed()) / 1e6, double(threadCpuNs() - cpu) / 1e6 };
}

void settle(QWidget* widget)
{
    PaintWatch watch(widget);
    widget->update();
    waitForPaint(watch);
    QCoreApplication::processEvents();
}

// The panel with `earlier` unfolded orders, then one more order timed.
Sample panelRun(int earlier)
{
    QTreeWidget tree;
    tree.resize(windowSize);
    std::unique_ptr<LongTimeOperationManager> panel(new LongTimeOperationManager(&tree, nullptr));
    tree.show();
    auto announce = [&panel](Order& order) {
        LongTimeOperationItem* root = order.root.release();
        panel->addLongTimeOperation(root);
        root->setProgressMaximumValue(quint32(order.steps.size()));
        QQueue<LongTimeOperationItem*> steps;
        for (LongTimeOperationItem* step : order.steps)
            steps.enqueue(step);
        panel->addLongTimeOperationSubTree(root, steps);
    };
    for (int i = 0; i < earlier; ++i) {
        Order order = makeOrder(i + 1);
        announce(order);
        tree.topLevelItem(i)->setExpanded(true);
    }
    settle(tree.viewport());
    Order order = makeOrder(earlier + 1);
    const Sample sample = timed(tree.viewport(), [&] { announce(order); });
    panel.reset();
    return sample;
}

QList<QStandardItem*> referenceRow(const LongTimeOperationItem& item, const QString& operation)
{
    QList<QStandardItem*> row;
    for (const QString& text : { operation, item.creationTime().toString(Qt::TextDate), item.documentTitle(),
                                 item.taskStatus(), item.taskInfo(), QString(), QString(), QString() })
        row << new QStandardItem(text);
    return row;
}

// The same rows in a plain tree view over a standard model.
Sample referenceRun(int earlier)
{
    QStandardItemModel model;
    model.setColumnCount(8);
    QTreeView view;
    view.setModel(&model);
    view.resize(windowSize);
    view.show();
    auto announce = [&model](const Order& order) {
        QList<QStandardItem*> root = referenceRow(*order.root, QStringLiteral("Order-%1").arg(order.root->documentTitle()));
        for (LongTimeOperationItem* step : order.steps)
            root.first()->appendRow(referenceRow(*step, LongTimeOperationItem::expandTaskType(step->taskType())));
        model.appendRow(root);
    };
    auto release = [](Order& order) {
        for (LongTimeOperationItem* step : order.steps)
            delete step;
    };
    for (int i = 0; i < earlier; ++i) {
        Order order = makeOrder(i + 1);
        announce(order);
        release(order);
        view.expand(model.index(i, 0));
    }
    settle(view.viewport());
    Order order = makeOrder(earlier + 1);
    const Sample sample = timed(view.viewport(), [&] { announce(order); });
    release(order);
    return sample;
}

} // namespace

int main(int argc, char* argv[])
{
    testsupport::isolateEnvironment();
    QApplication application(argc, argv);
    int runs = 7;
    QList<int> earlierCounts { 0, 5, 20 };
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--runs"))
            runs = qMax(1, arguments.at(i + 1).toInt());
        if (arguments.at(i) == QLatin1String("--earlier")) {
            earlierCounts.clear();
            for (const QString& count : arguments.at(i + 1).split(QLatin1Char(',')))
                earlierCounts << count.toInt();
        }
    }

    std::printf("| Adding an order of %d steps | Panel: wall / GUI thread | Plain tree view and standard model: wall "
                "/ GUI thread | Ratio (GUI thread) |\n|---|---|---|---|\n",
                stepsPerOrder);
    for (int earlier : earlierCounts) {
        std::vector<double> panelWall, panelCpu, referenceWall, referenceCpu;
        for (int run = 0; run < runs; ++run) {
            // In turns, each first every other run.
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (run % 2 == 0)) {
                    const Sample sample = panelRun(earlier);
                    panelWall.push_back(sample.wallMs);
                    panelCpu.push_back(sample.cpuMs);
                } else {
                    const Sample sample = referenceRun(earlier);
                    referenceWall.push_back(sample.wallMs);
                    referenceCpu.push_back(sample.cpuMs);
                }
            }
        }
        std::printf("| %d earlier orders of %d steps unfolded | %.1f / %.1f ms | %.1f / %.1f ms | %.2f |\n", earlier,
                    stepsPerOrder, median(panelWall), median(panelCpu), median(referenceWall), median(referenceCpu),
                    median(panelCpu) / median(referenceCpu));
        std::fflush(stdout);
    }
    return 0;
}
