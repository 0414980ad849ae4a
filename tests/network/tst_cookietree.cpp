// The domain-label tree: lookups by exact node, subtree listing in key
// order, and pruning of the nodes a removal leaves empty.
#include "TestMain.h"

#include "network/CookieTree.h"

namespace {
// Splitting an empty string would give a list with one empty label. An empty host must give an
// empty list instead, which is the path of the root.
QStringList labels(const QString& host)
{
    return host.isEmpty() ? QStringList() : host.split(QLatin1Char('.'));
}

// Builds a tree from "host=value" entries, split at the first equals sign and inserted in the
// order given. "=r" has an empty host, so it puts r at the root.
CookieTree<QString> treeOf(const QStringList& hostsAndValues)
{
    CookieTree<QString> tree;
    for (const QString& entry : hostsAndValues)
        tree.insert(labels(entry.section(QLatin1Char('='), 0, 0)), entry.section(QLatin1Char('='), 1));
    return tree;
}
} // namespace

// The tests treat the tree as a map from label paths to lists of values, with the last label
// nearest the root: a.example.com lies under example.com, which lies under com. find() and
// remove() act on the exact node, passTo() returns the node itself or null, and all() lists a
// node's values and those below it. Since all() cannot show a node without values, the tests use
// passTo() to see whether a node exists.
class TestCookieTree : public QObject
{
    Q_OBJECT

private slots:
    void lookups_data()
    {
        QTest::addColumn<QStringList>("content"); // "host=value", inserted in order
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("subtree");

        const QStringList siblings{"b.example.com=b", "example.com=e", "a.example.com=a", "c.example.com=c"};
        // The entries go in as b, e, a, c but are listed as e, a, b, c, so the order of siblings
        // comes from their labels and not from insertion.
        QTest::newRow("subtree lists a node before its children, children in key order")
            << siblings << "" << QStringList() << QStringList{"e", "a", "b", "c"};
        QTest::newRow("find takes the node's own values only")
            << siblings << "example.com" << QStringList{"e"} << QStringList{"e", "a", "b", "c"};
        // Inserting a.example.com creates example.com on the way, as a node with no values.
        QTest::newRow("a node without values of its own finds nothing, its subtree does")
            << QStringList{"a.example.com=a"} << "example.com" << QStringList() << QStringList{"a"};
        QTest::newRow("missing node") << siblings << "example.org" << QStringList() << QStringList();
        QTest::newRow("labels are compared case-sensitively")
            << QStringList{"Example.com=E"} << "example.com" << QStringList() << QStringList();
        QTest::newRow("equal values at one node are all kept, in insertion order")
            << QStringList{"example.com=x", "example.com=y", "example.com=x"} << "example.com"
            << QStringList{"x", "y", "x"} << QStringList{"x", "y", "x"};
    }

    void lookups()
    {
        QFETCH(QStringList, content);
        QFETCH(QString, node);
        QFETCH(QStringList, found);
        QFETCH(QStringList, subtree);

        const CookieTree<QString> tree = treeOf(content);
        QCOMPARE(tree.find(labels(node)), found);
        const CookieTree<QString>* subtreeRoot = tree.passTo(labels(node));
        // passTo() gives null for a missing node, which is taken here as an empty subtree.
        QCOMPARE(subtreeRoot ? subtreeRoot->all() : QStringList(), subtree);
    }

    void creatingAWalkKeepsKeysSorted()
    {
        CookieTree<QString> tree = treeOf({"a.example.com=a", "c.example.com=c"});
        QVERIFY(!tree.passTo(labels("b.example.com")));
        QCOMPARE(tree.all(), (QStringList{"a", "c"})); // the const walk created nothing

        // With true, the walk creates what is missing, here only the node b, as example.com is
        // already there. The empty path then makes insert() store the value at that node itself.
        tree.passTo(labels("b.example.com"), true)->insert(QStringList(), QStringLiteral("b"));
        QCOMPARE(tree.all(), (QStringList{"a", "b", "c"}));
        QVERIFY(!tree.passTo(labels("d.example.com"), false));
        // An empty path leads to the tree itself, not to a copy, hence the comparison of
        // addresses.
        QCOMPARE(tree.passTo(QStringList()), &tree);
    }

    // goneNodes lists paths that must no longer resolve after the removal, and keptNodes those
    // that still must. An empty string there stands for the root.
    void removalPrunesEmptyNodes_data()
    {
        QTest::addColumn<QStringList>("content");
        QTest::addColumn<QString>("removeAt");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QStringList>("goneNodes");
        QTest::addColumn<QStringList>("keptNodes");

        // Removing x empties a.b.example.com, and then b.example.com, example.com and com in turn,
        // since each is left with neither values nor children. The root remains.
        QTest::newRow("last value of a branch removes the branch up to the root")
            << QStringList{"a.b.example.com=x"} << "a.b.example.com" << "x" << true << QStringList()
            << QStringList{"a.b.example.com", "b.example.com", "example.com", "com"} << QStringList{""};
        QTest::newRow("pruning stops at an ancestor holding values")
            << QStringList{"a.b.example.com=x", "example.com=e"} << "a.b.example.com" << "x" << true
            << QStringList{"e"} << QStringList{"a.b.example.com", "b.example.com"} << QStringList{"example.com"};
        QTest::newRow("pruning stops at an ancestor with other children")
            << QStringList{"a.example.com=x", "b.example.com=y"} << "a.example.com" << "x" << true
            << QStringList{"y"} << QStringList{"a.example.com"} << QStringList{"example.com", "b.example.com"};
        // Pruning example.com here would take a.example.com and its value along with it.
        QTest::newRow("a node with children stays when its values go")
            << QStringList{"example.com=e", "a.example.com=a"} << "example.com" << "e" << true << QStringList{"a"}
            << QStringList() << QStringList{"example.com", "a.example.com"};
        // From x, y, x the first x is taken, which leaves y, x in their old order.
        QTest::newRow("only the first of equal values goes")
            << QStringList{"example.com=x", "example.com=y", "example.com=x"} << "example.com" << "x" << true
            << QStringList{"y", "x"} << QStringList() << QStringList{"example.com"};
        // The value x exists, but one level lower; remove() does not search the subtree.
        QTest::newRow("a value not stored there changes nothing")
            << QStringList{"a.example.com=x"} << "example.com" << "x" << false << QStringList{"x"} << QStringList()
            << QStringList{"a.example.com", "example.com"};
        QTest::newRow("a missing node changes nothing")
            << QStringList{"a.example.com=x"} << "b.example.com" << "x" << false << QStringList{"x"} << QStringList()
            << QStringList{"a.example.com"};
        QTest::newRow("the root keeps existing when emptied")
            << QStringList{"=r"} << "" << "r" << true << QStringList() << QStringList() << QStringList{""};
    }

    void removalPrunesEmptyNodes()
    {
        QFETCH(QStringList, content);
        QFETCH(QString, removeAt);
        QFETCH(QString, value);
        QFETCH(bool, removed);
        QFETCH(QStringList, remaining);
        QFETCH(QStringList, goneNodes);
        QFETCH(QStringList, keptNodes);

        CookieTree<QString> tree = treeOf(content);
        QCOMPARE(tree.remove(labels(removeAt), value), removed);
        QCOMPARE(tree.all(), remaining);
        // An empty node left behind would not show in all(), so each path is looked up by itself.
        for (const QString& node : goneNodes)
            QVERIFY2(!tree.passTo(labels(node)), qPrintable(node));
        for (const QString& node : keptNodes)
            QVERIFY2(tree.passTo(labels(node)), qPrintable(node));
    }

    void copiesAreIndependent()
    {
        CookieTree<QString> original = treeOf({"a.example.com=a"});
        CookieTree<QString> copy = original;
        // Both hosts share the nodes com and example.com, so a copy that shared nodes with the
        // original would show this insertion, or the removal after it, in original.all().
        copy.insert(labels("b.example.com"), QStringLiteral("b"));
        copy.remove(labels("a.example.com"), QStringLiteral("a"));
        QCOMPARE(original.all(), QStringList{"a"});
        QCOMPARE(copy.all(), QStringList{"b"});

        original.clear();
        QVERIFY(original.all().isEmpty());
        // Looking up com shows that clear() removes the nodes as well as the values.
        QVERIFY(!original.passTo(labels("com")));
    }
};

LIRUNDA_TEST_MAIN(TestCookieTree)
#include "tst_cookietree.moc"
