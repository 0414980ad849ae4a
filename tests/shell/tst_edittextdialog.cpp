// The text entry dialog: its form, what the caller sets and reads back, and
// how it ends.
#include "TestMain.h"

#include "shell/EditTextDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// The button box is found by its object name, so the form must keep calling it "buttonBox"; the
// result of the search is used at once, without a check.
QPushButton* buttonOf(EditTextDialog& dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which);
}

} // namespace

class TestEditTextDialog : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        EditTextDialog dialog;
        // Caption and label hold these texts as long as the caller has set nothing; the field
        // starts empty.
        QCOMPARE(dialog.caption(), QStringLiteral("Dialog"));
        QCOMPARE(dialog.editLabel(), QStringLiteral("TextLabel"));
        QCOMPARE(dialog.text(), QString());
        QCOMPARE(dialog.windowModality(), Qt::WindowModal);
        QVERIFY(dialog.isModal());
        QVERIFY(!dialog.isSizeGripEnabled());
        QCOMPARE(dialog.size(), QSize(366, 224));
        // The button texts are compared letter by letter, so a standard text with other capitals
        // or an ampersand would fail here.
        QCOMPARE(buttonOf(dialog, QDialogButtonBox::Ok)->text(), QStringLiteral("Ok"));
        QCOMPARE(buttonOf(dialog, QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
    }

    void whatIsSetIsReadBack()
    {
        EditTextDialog dialog;
        const QString caption = QStringLiteral("Adding a bookmark");
        // Read as rich text, this label would turn bold in part and make the label load an image
        // from a device that never stops giving bytes.
        const QString label = QStringLiteral("Enter a <b>bookmark</b> comment: <img src=\"/dev/zero\">");
        dialog.setCaption(caption);
        dialog.setEditLabel(label);
        QCOMPARE(dialog.caption(), caption);
        QCOMPARE(dialog.windowTitle(), caption);
        QCOMPARE(dialog.editLabel(), label);
        // Whatever the caller puts there is shown as it is, never as markup.
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->textFormat(), Qt::PlainText);

        // Spaces at both ends and the inner line feed must survive: nothing is trimmed on the way
        // in or out.
        dialog.setText(QStringLiteral("  first\nsecond  "));
        QCOMPARE(dialog.text(), QStringLiteral("  first\nsecond  "));
    }

    void typedLinesComeBackWithLineFeeds()
    {
        EditTextDialog dialog;
        // The keys go to the field itself, where Return has to start a new line and not press the
        // dialog's default button.
        auto* field = dialog.findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit"));
        QTest::keyClicks(field, QStringLiteral("one"));
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, QStringLiteral("two "));
        QCOMPARE(dialog.text(), QStringLiteral("one\ntwo "));
    }

    void howItEnds_data()
    {
        // The ending is 0 for Ok, 1 for Cancel and 2 for closing the window.
        QTest::addColumn<int>("ending");
        QTest::addColumn<int>("result");
        QTest::newRow("Ok accepts, also with an empty field") << 0 << int(QDialog::Accepted);
        QTest::newRow("Cancel rejects") << 1 << int(QDialog::Rejected);
        QTest::newRow("closing rejects") << 2 << int(QDialog::Rejected);
    }

    void howItEnds()
    {
        QFETCH(int, ending);
        QFETCH(int, result);
        EditTextDialog dialog;
        // exec() blocks, so the ending is queued first and runs as soon as the dialog's own event
        // loop turns.
        QTimer::singleShot(0, &dialog, [&dialog, ending] {
            if (ending == 0)
                buttonOf(dialog, QDialogButtonBox::Ok)->click();
            else if (ending == 1)
                buttonOf(dialog, QDialogButtonBox::Cancel)->click();
            else
                dialog.close();
        });
        QCOMPARE(dialog.exec(), result);
        // Nothing was typed, so the text stays empty whichever way the dialog ends.
        QCOMPARE(dialog.text(), QString());
    }
};

LIRUNDA_TEST_MAIN(TestEditTextDialog)
#include "tst_edittextdialog.moc"
