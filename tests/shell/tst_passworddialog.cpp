// The new-password dialog: when Ok is offered, what the caller reads after
// it, and its labels in another language.
#include "TestMain.h"
#include "shell_support.h"

#include "core/LirundaSettings.h"
#include "shell/PasswordDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLineEdit* field(QWidget* dialog, int which)
{
    return part<QLineEdit>(dialog, which == 1 ? "lineEditNewPassword" : "lineEditNewPasswordConfirmation");
}

QPushButton* button(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    return part<QDialogButtonBox>(dialog, "buttonBox")->button(which);
}

// One edit by the user: "1:abc" types abc into the first field, "2:-"
// clears the second.
void edit(QWidget* dialog, const QString& step)
{
    QLineEdit* target = field(dialog, step.section(QLatin1Char(':'), 0, 0).toInt());
    const QString typed = step.section(QLatin1Char(':'), 1);
    if (typed == QLatin1String("-")) {
        target->selectAll();
        QTest::keyClick(target, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(target, typed);
    }
}

} // namespace

class TestPasswordDialog : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase()
    {
        LirundaApplication::settings()->setLanguage(QString());
        testsupport::removeTranslations();
    }

    void okOnlyForTwoEqualTexts_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("ok");
        QTest::newRow("nothing typed yet") << QStringList {} << false;
        QTest::newRow("first field only") << QStringList { "1:secret" } << false;
        QTest::newRow("confirmation still short") << QStringList { "1:secret", "2:secre" } << false;
        QTest::newRow("both the same") << QStringList { "1:secret", "2:secret" } << true;
        QTest::newRow("confirmation typed first") << QStringList { "2:secret", "1:secret" } << true;
        QTest::newRow("case counts") << QStringList { "1:secret", "2:Secret" } << false;
        QTest::newRow("first changed after matching") << QStringList { "1:secret", "2:secret", "1:!" } << false;
        QTest::newRow("both cleared again: empty is no password")
            << QStringList { "1:secret", "2:secret", "2:-", "1:-" } << false;
    }

    void okOnlyForTwoEqualTexts()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, ok);
        PasswordDialog dialog;
        for (const QString& step : steps)
            edit(&dialog, step);
        QCOMPARE(button(&dialog, QDialogButtonBox::Ok)->isEnabled(), ok);
    }

    void callerReadsThePasswordAfterOk()
    {
        PasswordDialog dialog;
        QCOMPARE(field(&dialog, 1)->echoMode(), QLineEdit::Password);
        QCOMPARE(field(&dialog, 2)->echoMode(), QLineEdit::Password);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        edit(&dialog, QStringLiteral("1:s3cr3t pass"));
        edit(&dialog, QStringLiteral("2:s3cr3t pass"));
        QTest::mouseClick(button(&dialog, QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.newPassword(), QStringLiteral("s3cr3t pass"));

        PasswordDialog cancelled;
        cancelled.open();
        edit(&cancelled, QStringLiteral("1:x"));
        QTest::mouseClick(button(&cancelled, QDialogButtonBox::Cancel), Qt::LeftButton);
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
    }

    void labelsFollowTheLanguage()
    {
        QVERIFY(testsupport::installTestTranslation(QStringLiteral("Lirunda_xx")));
        PasswordDialog dialog;
        dialog.show();
        edit(&dialog, QStringLiteral("1:kept"));
        LirundaApplication::settings()->setLanguage(QStringLiteral("xx"));
        QTRY_COMPARE(part<QLabel>(&dialog, "labelNewPassword")->text(), QStringLiteral("Neues Kennwort:"));
        QCOMPARE(part<QLabel>(&dialog, "labelConfirmNewPassword")->text(), QStringLiteral("Kennwort bestätigen:"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(field(&dialog, 1)->text(), QStringLiteral("kept"));
    }
};

LIRUNDA_TEST_MAIN(TestPasswordDialog)
#include "tst_passworddialog.moc"
