// The about page: its texts with the version and the current year, in any
// language, in its internal web page, and the licence link that goes
// through the main window.
#include "TestMain.h"
#include "shell_support.h"

#include "core/LirundaSettings.h"
#include "shell/AboutDialog.h"
#include "shell/MainWindow.h"

#include <QDate>
#include <QLabel>
#include <QTabWidget>
#include <QWebFrame>
#include <QWebView>

namespace {

QString text(QWidget* dialog, const char* label)
{
    return part<QLabel>(dialog, label)->text();
}

void clickLicenceLink(QWidget* dialog)
{
    // The target of the link does not matter.
    emit part<QLabel>(dialog, "licenseLabel")->linkActivated(QStringLiteral("%1"));
}

QUrl licenceAddress()
{
    return QUrl(QStringLiteral("lirunda://localhost/license"));
}

// The address a tab shows, or asked for while it still loads.
QUrl tabAddress(QWidget* tab)
{
    auto* view = qobject_cast<QWebView*>(tab);
    if (!view)
        view = tab->findChild<QWebView*>();
    if (!view)
        return QUrl();
    return view->url().isEmpty() ? view->page()->mainFrame()->requestedUrl() : view->url();
}

} // namespace

class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LirundaApplication::instance()->createNetworkAccessManager();
        QVERIFY(testsupport::installTestTranslation(QStringLiteral("Lirunda_xx")));
    }

    void cleanupTestCase() { testsupport::removeTranslations(); }

    void textsInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("rights");
        QTest::addColumn<QString>("licence");
        const QString year = QString::number(QDate::currentDate().year());
        QTest::newRow("untranslated") << "" << "Lirunda" << "Version 2.4.4"
                                      << "Copyright © " + year + " KERVO. All rights reserved." << "License agreement";
        QTest::newRow("after a change of language")
            << "xx" << "Lirunda (xx)" << "Fassung 2.4.4" << "© " + year + " KERVO. Alle Rechte vorbehalten." << "Lizenzvertrag";
    }

    void textsInEveryLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, rights);
        QFETCH(QString, licence);

        AboutDialog dialog;
        dialog.show();
        LirundaApplication::settings()->setLanguage(language);
        QTRY_COMPARE(text(&dialog, "versionLabel"), version);
        QCOMPARE(text(&dialog, "labelAppName"), name);
        QCOMPARE(text(&dialog, "labelCopyright"), rights);
        QVERIFY2(text(&dialog, "licenseLabel").contains(QLatin1String(">") + licence + QLatin1String("</a>")),
                 qPrintable(text(&dialog, "licenseLabel")));
        QCOMPARE(dialog.size(), QSize(445, 250));
        LirundaApplication::settings()->setLanguage(QString());
        QTRY_COMPARE(text(&dialog, "versionLabel"), QStringLiteral("Version 2.4.4"));
    }

    void shownInItsInternalPage()
    {
        InternalPageView tab;
        QVERIFY(tab.open(QStringLiteral("/about")));
        AboutDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = tab.view()->findChild<AboutDialog*>()));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->size(), QSize(445, 250));
        QVERIFY(tab.saveScreenshot(QStringLiteral("about-page")));
    }

    void licenceLinkWithoutMainWindowDoesNothing()
    {
        QVERIFY(!LirundaApplication::mainWindow());
        AboutDialog dialog;
        const int windows = QApplication::topLevelWidgets().size();
        clickLicenceLink(&dialog);
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    }

    // Runs the program's start-up: the main window exists only inside exec().
    void licenceLinkOpensOneLicenceTab()
    {
        LirundaApplication* application = LirundaApplication::instance();
        bool checked = false;
        QTimer::singleShot(0, [&] {
            auto finish = qScopeGuard([&] { application->quit(); });
            QPointer<MainWindow> window = LirundaApplication::mainWindow();
            QVERIFY(window);
            QTabWidget* tabs = window->findChild<QTabWidget*>();
            QVERIFY(tabs);
            const int before = tabs->count();

            AboutDialog dialog;
            clickLicenceLink(&dialog);
            QCOMPARE(tabs->count(), before + 1);
            QCOMPARE(tabAddress(tabs->currentWidget()), licenceAddress());

            // Again, from another tab: the licence tab is chosen, not opened twice.
            UrlArray elsewhere;
            elsewhere.urls.append(QUrl(QStringLiteral("http://127.0.0.1:9/elsewhere")));
            window->handleLinkClickedInNewTab(elsewhere);
            QCOMPARE(tabs->count(), before + 2);
            QVERIFY(tabAddress(tabs->currentWidget()) != licenceAddress());
            clickLicenceLink(&dialog);
            QCOMPARE(tabs->count(), before + 2);
            QCOMPARE(tabAddress(tabs->currentWidget()), licenceAddress());
            checked = true;
        });
        QCOMPARE(application->exec(), 0);
        QVERIFY(checked);
    }
};

LIRUNDA_TEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
