// Interface languages: what is offered, and which translators are installed.
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "core/TranslationModel.h"

#include <QTranslator>

namespace {

void makeTranslation(const QString& baseName)
{
    QVERIFY(testsupport::installTestTranslation(baseName));
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        testsupport::removeTranslations();
        LirundaApplication::settings()->setLanguage(QString());
    }

    void availableLanguages_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("no files: English alone") << QStringList {} << QStringList { "en" };
        QTest::newRow("sorted by name, English appended")
            << QStringList { "Lirunda_ru", "Lirunda_de" } << QStringList { "de", "ru", "en" };
        QTest::newRow("last two letters of the base name")
            << QStringList { "Lirunda_pt_BR" } << QStringList { "BR", "en" };
        QTest::newRow("same code twice gives one row, en not repeated")
            << QStringList { "Lirunda_en", "Lirunda_x_de", "Lirunda_de" } << QStringList { "de", "en" };
        QTest::newRow("other programs' files ignored") << QStringList { "qt_fr", "Other_it" } << QStringList { "en" };
    }

    void availableLanguages()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, codes);
        for (const QString& file : files)
            makeTranslation(file);
        QCOMPARE(TranslationModel::availableLanguages(), codes);

        TranslationModel model;
        QCOMPARE(model.rowCount(), codes.size() + 1);
        QCOMPARE(model.columnCount(), 2);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("Auto"));
        QCOMPARE(model.data(model.index(0, 1)).toString(), QString());
        QCOMPARE(model.rowIndex(QString()), 0);
        QCOMPARE(model.rowIndex(QStringLiteral("en")), codes.indexOf(QStringLiteral("en")) + 1);
        QCOMPARE(model.rowIndex(QStringLiteral("zz")), -1);
        QCOMPARE(model.data(model.index(model.rowIndex(QStringLiteral("en")), 0)).toString(), QStringLiteral("English"));
        QVERIFY(!model.data(model.index(0, 0), Qt::EditRole).isValid());
    }

    void translatorsFollowTheSetting()
    {
        makeTranslation(QStringLiteral("Lirunda_xx"));
        makeTranslation(QStringLiteral("qt_xx"));
        LirundaApplication::settings()->setLanguage(QStringLiteral("xx"));
        QCOMPARE(QCoreApplication::translate("LirundaApplication", "Error"), QStringLiteral("Fehler"));

        // A language without files removes the previous pair: no stale texts.
        LirundaApplication::settings()->setLanguage(QStringLiteral("en"));
        QCOMPARE(QCoreApplication::translate("LirundaApplication", "Error"), QStringLiteral("Error"));
    }

    void replacedTranslatorsAreDeleted()
    {
        makeTranslation(QStringLiteral("Lirunda_xx"));
        makeTranslation(QStringLiteral("qt_xx"));
        const auto translators = [] {
            return LirundaApplication::instance()->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly).size();
        };
        for (int i = 0; i < 5; ++i)
            LirundaApplication::settings()->setLanguage(QStringLiteral("xx"));
        QCOMPARE(translators(), 2);
        QCOMPARE(QCoreApplication::translate("LirundaApplication", "Error"), QStringLiteral("Fehler"));
        LirundaApplication::settings()->setLanguage(QStringLiteral("en"));
        QCOMPARE(translators(), 0);
    }
};

LIRUNDA_TEST_MAIN(TestTranslations)
#include "tst_translations.moc"
