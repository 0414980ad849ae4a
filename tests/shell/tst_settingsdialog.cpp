// The settings page: the stored language and proxy it shows, when Save and
// Cancel are offered, what each of them stores, and the page in its
// internal web page following a language change.
#include "TestMain.h"
#include "shell_support.h"

#include "core/LirundaSettings.h"
#include "core/TranslationModel.h"
#include "network/ProxySettingsWidget.h"
#include "shell/GeneralSettingsWidget.h"
#include "shell/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWebView>

namespace {

const QNetworkProxy storedProxy(QNetworkProxy::HttpProxy, QStringLiteral("stored.example"), 3128);
const QNetworkProxy otherProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("other.example"), 1080);

QComboBox* languages(QWidget* dialog)
{
    return part<QComboBox>(dialog, "comboBoxInterfaceLanguage");
}

QString chosenCode(QWidget* dialog)
{
    QComboBox* list = languages(dialog);
    return list->model()->index(list->currentIndex(), 1).data().toString();
}

void chooseLanguage(QWidget* dialog, const QString& code)
{
    QComboBox* list = languages(dialog);
    auto* model = qobject_cast<TranslationModel*>(list->model());
    QVERIFY(model && model->rowIndex(code) >= 0);
    list->setCurrentIndex(model->rowIndex(code));
}

// What the user does to enter a proxy on the page.
void enterProxy(QWidget* dialog, const QNetworkProxy& proxy)
{
    part<QCheckBox>(dialog, "detectSettingsCheckBox")->setChecked(false);
    part<ProxySettingsWidget>(dialog, "widgetProxy")->setProxy(proxy);
}

bool sameProxy(const QNetworkProxy& a, const QNetworkProxy& b)
{
    return a.type() == b.type() && a.hostName() == b.hostName() && a.port() == b.port();
}

bool buttonsEnabled(QWidget* dialog)
{
    const bool save = part<QPushButton>(dialog, "saveButton")->isEnabled();
    if (save != part<QPushButton>(dialog, "cancelButton")->isEnabled())
        qFatal("Save and Cancel disagree");
    return save;
}

void click(QWidget* dialog, const char* button)
{
    QTest::mouseClick(part<QPushButton>(dialog, button), Qt::LeftButton);
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LirundaApplication::instance()->createNetworkAccessManager();
        QVERIFY(testsupport::installTestTranslation(QStringLiteral("Lirunda_xx")));
    }

    void init()
    {
        LirundaApplication::settings()->setLanguage(QString());
        LirundaApplication::settings()->setProxy(storedProxy);
    }

    void cleanupTestCase() { testsupport::removeTranslations(); }

    void showsWhatIsStored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored: Auto") << "" << "";
        QTest::newRow("a stored language") << "xx" << "xx";
        QTest::newRow("a stored code without translation: Auto") << "zz" << "";
    }

    void showsWhatIsStored()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        LirundaApplication::settings()->setLanguage(stored);

        SettingsDialog dialog;
        QCOMPARE(chosenCode(&dialog), shown);
        QVERIFY(sameProxy(part<ProxySettingsWidget>(&dialog, "widgetProxy")->proxy(), storedProxy));
        QVERIFY(!dialog.isModified());
        QVERIFY(!buttonsEnabled(&dialog));

        // Saving an untouched list stores nothing, not even over a code
        // that has no translation.
        QVERIFY(!part<GeneralSettingsWidget>(&dialog, "widgetGeneral")->submit());
        QCOMPARE(LirundaApplication::settings()->language(), stored);
    }

    void buttonsFollowEitherPage()
    {
        SettingsDialog dialog;
        chooseLanguage(&dialog, QStringLiteral("xx"));
        QVERIFY(buttonsEnabled(&dialog));
        chooseLanguage(&dialog, QString());
        QVERIFY(!buttonsEnabled(&dialog));

        enterProxy(&dialog, otherProxy);
        QVERIFY(buttonsEnabled(&dialog));
        chooseLanguage(&dialog, QStringLiteral("xx"));
        chooseLanguage(&dialog, QString());
        QVERIFY(buttonsEnabled(&dialog)); // the proxy page still differs
        enterProxy(&dialog, storedProxy);
        QVERIFY(!buttonsEnabled(&dialog));
    }

    void cancelBringsBothPagesBack()
    {
        LirundaApplication::settings()->setLanguage(QStringLiteral("en"));
        SettingsDialog dialog;
        chooseLanguage(&dialog, QStringLiteral("xx"));
        enterProxy(&dialog, otherProxy);

        click(&dialog, "cancelButton");
        QCOMPARE(chosenCode(&dialog), QStringLiteral("en"));
        QVERIFY(sameProxy(part<ProxySettingsWidget>(&dialog, "widgetProxy")->proxy(), storedProxy));
        QVERIFY(!buttonsEnabled(&dialog));
        QCOMPARE(LirundaApplication::settings()->language(), QStringLiteral("en"));
        QVERIFY(sameProxy(LirundaApplication::settings()->proxy(), storedProxy));
    }

    void saveWithOnlyAProxyChange()
    {
        SettingsDialog dialog;
        enterProxy(&dialog, otherProxy);
        click(&dialog, "saveButton");

        QVERIFY(sameProxy(LirundaApplication::settings()->proxy(), otherProxy));
        QVERIFY(sameProxy(QNetworkProxy::applicationProxy(), otherProxy));
        QCOMPARE(LirundaApplication::settings()->language(), QString());
        QVERIFY(!buttonsEnabled(&dialog));
        QVERIFY(!dialog.isModified());
    }

    void saveWithANewLanguageInItsInternalPage()
    {
        InternalPageView tab;
        QVERIFY(tab.open(QStringLiteral("/settings")));
        SettingsDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = tab.view()->findChild<SettingsDialog*>()));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->size(), QSize(445, 600)); // as high as its object
        QVERIFY(tab.saveScreenshot(QStringLiteral("settings-page")));

        chooseLanguage(dialog, QStringLiteral("xx"));
        enterProxy(dialog, otherProxy);
        click(dialog, "saveButton");
        QCOMPARE(LirundaApplication::settings()->language(), QStringLiteral("xx"));
        QVERIFY(sameProxy(LirundaApplication::settings()->proxy(), otherProxy));

        // The whole page follows the new language, the list included, and
        // shows the language just stored as nothing to save.
        QTRY_COMPARE(part<QPushButton>(dialog, "saveButton")->text(), QStringLiteral("Sichern"));
        QCOMPARE(part<QLabel>(dialog, "label")->text(), QStringLiteral("Sprache der Oberfläche:"));
        QTRY_COMPARE(languages(dialog)->itemText(0), QStringLiteral("Selbst"));
        QCOMPARE(chosenCode(dialog), QStringLiteral("xx"));
        QVERIFY(!buttonsEnabled(dialog));

        // And back: one language list at a time, not one per change.
        chooseLanguage(dialog, QString());
        click(dialog, "saveButton");
        QTRY_COMPARE(languages(dialog)->itemText(0), QStringLiteral("Auto"));
        QCOMPARE(part<QPushButton>(dialog, "saveButton")->text(), QStringLiteral("Save"));
        QCOMPARE(chosenCode(dialog), QString());
        QVERIFY(!buttonsEnabled(dialog));
        QCOMPARE(dialog->findChildren<TranslationModel*>().size(), 1);
    }
};

LIRUNDA_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
