// The public-suffix list that keeps cookies off domains anybody can register under.
#include "TestMain.h"

#include "network/PublicSuffixList.h"

#include <QTemporaryDir>

// Checks how a PublicSuffixList answers isPublicSuffix() from three sources: a small list written
// to a temporary file, the installed system list, and a load that fails. The table rows each go
// through a fresh file and a fresh list object, so no row depends on another. The other two tests
// separate answers that need list data from those the implicit rule gives alone, by which an
// unlisted single label counts as a suffix.
class TestCookiePublicSuffix : public QObject
{
    Q_OBJECT

private slots:
    void rulesOfTheListFormat_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("publicSuffix");

        QTest::newRow("listed suffix") << "co.uk" << true;
        QTest::newRow("name registered under a suffix") << "example.co.uk" << false;
        QTest::newRow("case, leading and trailing dots ignored") << ".CO.Uk." << true;
        QTest::newRow("wildcard rule covers one label") << "anything.ck" << true;
        QTest::newRow("wildcard rule does not cover two labels") << "a.anything.ck" << false;
        QTest::newRow("exception rule lifts the wildcard") << "www.ck" << false;
        QTest::newRow("below an exception") << "a.www.ck" << false;
        QTest::newRow("unicode rule matches its punycode form") << "xn--55qx5d.cn" << true;
        QTest::newRow("punycode rule matches its unicode form") << QString::fromUtf8("ελ.test") << true;
        // No rule in the test list names this label, so the implicit rule decides: one label is a
        // suffix, and a name one label below it is not.
        QTest::newRow("unlisted single label is a suffix") << "neverlisted" << true;
        QTest::newRow("name under an unlisted label") << "example.neverlisted" << false;
        QTest::newRow("text after the rule ignored") << "trailing.example" << true;
        QTest::newRow("commented rule ignored") << "commented.example" << false;
        QTest::newRow("empty domain") << "" << false;
    }

    void rulesOfTheListFormat()
    {
        QFETCH(QString, domain);
        QFETCH(bool, publicSuffix);

        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("list.dat")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("// a comment line\n"
                   "uk\nco.uk\n\n"
                   "*.ck\n!www.ck\n"
                   "\xe5\x85\xac\xe5\x8f\xb8.cn\n"
                   "xn--qxam.test\n"
                   "trailing.example some words\n"
                   "// commented.example\n");
        // Closing flushes the buffered text to disk, so that load() reads the whole list through
        // the file's name.
        file.close();

        PublicSuffixList list;
        QVERIFY(list.load(file.fileName()));
        QCOMPARE(list.isPublicSuffix(domain), publicSuffix);
    }

    void systemListIsMaintainedData()
    {
        const PublicSuffixList& list = PublicSuffixList::system();
        QVERIFY2(QFile::exists(PublicSuffixList::systemListPath()), "package publicsuffix missing");
        // This check and the next need real list data: under the implicit rule alone, a two-label
        // name would not be a suffix.
        QVERIFY(list.isPublicSuffix(QStringLiteral("co.uk")));
        QVERIFY(list.isPublicSuffix(QStringLiteral("github.io"))); // private section counts too
        QVERIFY(!list.isPublicSuffix(QStringLiteral("example.co.uk")));
        QVERIFY(!list.isPublicSuffix(QStringLiteral("example.com")));
    }

    void missingListKeepsTheImplicitRule()
    {
        PublicSuffixList list;
        QVERIFY(!list.load(QStringLiteral("/nonexistent/list.dat")));
        QVERIFY(list.isPublicSuffix(QStringLiteral("com")));
        // With no rules loaded, co.uk is just a name below the single label uk.
        QVERIFY(!list.isPublicSuffix(QStringLiteral("co.uk")));
    }
};

LIRUNDA_TEST_MAIN(TestCookiePublicSuffix)
#include "tst_cookiepublicsuffix.moc"
