// The page-set dialog: what the validator lets the user type, when Ok is
// enabled, and the pages an entry yields, or the range message that keeps the
// dialog open.
#include "TestMain.h"

#include "viewer/SetOfPagesDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QValidator>

#include <functional>

namespace {

QLineEdit* editOf(SetOfPagesDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("m_editPages"));
}

QPushButton* okOf(SetOfPagesDialog& dialog)
{
    return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
}

// Answers the next message box that opens: records it, then runs the
// reaction (by default Ok).
class MessageCatcher : public QObject
{
public:
    explicit MessageCatcher(std::function<void(QMessageBox*)> reaction = nullptr)
        : m_reaction(std::move(reaction))
    {
        connect(&m_poll, &QTimer::timeout, this, &MessageCatcher::look);
        m_poll.start(10);
    }

    QStringList texts;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;

private:
    void look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        texts << box->text();
        icon = box->icon();
        title = box->windowTitle();
        if (m_reaction)
            m_reaction(box);
        else
            box->button(QMessageBox::Ok)->click();
    }

    std::function<void(QMessageBox*)> m_reaction;
    QTimer m_poll;
};

} // namespace

class TestSetOfPagesDialog : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        SetOfPagesDialog dialog(1, 10);
        QCOMPARE(dialog.objectName(), QStringLiteral("SetOfPagesDialogClass"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Pages"));
        QCOMPARE(dialog.size(), QSize(351, 109));
        QCOMPARE(dialog.minimumSize(), QSize(351, 109));
        QCOMPARE(dialog.maximumSize(), QSize(351, 109));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(),
                 QStringLiteral("Range of pages (for example: 2-5,8,12-18) :"));
        QVERIFY(dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel));
    }

    void validatorWhileTyping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");

        const int invalid = QValidator::Invalid;
        const int unfinished = QValidator::Intermediate;
        const int complete = QValidator::Acceptable;
        QTest::newRow("the label's example without its last comma") << "2-5,8,12-18" << unfinished;
        QTest::newRow("items each ended by a comma") << "2-5,8,12-18," << complete;
        QTest::newRow("one page") << "7" << unfinished;
        QTest::newRow("an open range") << "5-" << unfinished;
        QTest::newRow("four digits") << "9999," << complete;
        QTest::newRow("five digits") << "12345" << invalid;
        QTest::newRow("a leading zero") << "07" << invalid;
        QTest::newRow("zero") << "0" << invalid;
        QTest::newRow("a range ending at zero") << "1-0" << invalid;
        QTest::newRow("a letter") << "1a" << invalid;
        QTest::newRow("a blank") << "1, 2" << invalid;
        QTest::newRow("two commas") << "1,,2" << invalid;
        QTest::newRow("a range of ranges") << "1-2-3" << invalid;
    }

    void validatorWhileTyping()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        SetOfPagesDialog dialog(1, 10);
        const QValidator* validator = editOf(dialog)->validator();
        QVERIFY(validator);
        int position = text.size();
        QCOMPARE(int(validator->validate(text, position)), state);
    }

    void typingAndTheOkButton()
    {
        SetOfPagesDialog dialog(1, 10);
        QLineEdit* edit = editOf(dialog);
        QVERIFY(!okOf(dialog)->isEnabled());

        // Refused keys leave the field as it was.
        QTest::keyClicks(edit, QStringLiteral("a 0"));
        QCOMPARE(edit->text(), QString());
        QVERIFY(!okOf(dialog)->isEnabled());

        QTest::keyClicks(edit, QStringLiteral("2-5,x 8"));
        QCOMPARE(edit->text(), QStringLiteral("2-5,8"));
        QVERIFY(okOf(dialog)->isEnabled());

        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QVERIFY(!okOf(dialog)->isEnabled());
    }

    void accepting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("the label's example")
            << "2-5,8,12-18" << 20 << QList<int> { 2, 3, 4, 5, 8, 12, 13, 14, 15, 16, 17, 18 } << true;
        QTest::newRow("one page") << "7" << 10 << QList<int> { 7 } << true;
        QTest::newRow("a range of one page with its comma") << "2-2," << 10 << QList<int> { 2 } << true;
        QTest::newRow("nothing sorted or merged") << "3,1-2,2" << 10 << QList<int> { 3, 1, 2, 2 } << true;
        QTest::newRow("a reversed range counts down") << "5-3" << 10 << QList<int> { 5, 4, 3 } << true;
        QTest::newRow("empty parts are skipped") << ",,4,," << 10 << QList<int> { 4 } << true;
        QTest::newRow("the last page") << "10" << 10 << QList<int> { 10 } << true;
        QTest::newRow("beyond the last page") << "12," << 10 << QList<int>() << false;
        QTest::newRow("an open range reads as 0 to 5") << "5-" << 10 << QList<int>() << false;
        QTest::newRow("the parts before the bad one stay") << "3,1-2,9-11" << 10 << QList<int> { 3, 1, 2 } << false;
    }

    void accepting()
    {
        QFETCH(QString, text);
        QFETCH(int, lastPage);
        QFETCH(QList<int>, pages);
        QFETCH(bool, accepted);

        SetOfPagesDialog dialog(1, lastPage);
        dialog.show();
        editOf(dialog)->setText(text);
        MessageCatcher catcher;
        dialog.validateInput();
        okOf(dialog)->click();

        QCOMPARE(dialog.pages(), pages);
        QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(dialog.isVisible(), !accepted);
        if (accepted) {
            QVERIFY(catcher.texts.isEmpty());
        } else {
            QCOMPARE(catcher.texts, QStringList { QStringLiteral("You should choose pages in range 1-%1.").arg(lastPage) });
            QCOMPARE(catcher.icon, QMessageBox::Critical);
            QVERIFY(catcher.title.isEmpty());
        }
    }

    void cancelRejects()
    {
        SetOfPagesDialog dialog(1, 10);
        dialog.show();
        editOf(dialog)->setText(QStringLiteral("4"));
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    // The viewer that opened the dialog may go while the message is open.
    void ownerGoneDuringTheMessage()
    {
        QPointer<QWidget> owner = new QWidget;
        QPointer<SetOfPagesDialog> dialog = new SetOfPagesDialog(1, 10, owner);
        dialog->show();
        editOf(*dialog)->setText(QStringLiteral("11"));
        MessageCatcher catcher([&owner](QMessageBox*) { delete owner.data(); });
        dialog->accept();
        QVERIFY(!owner);
        QVERIFY(!dialog);
        QCOMPARE(catcher.texts.size(), 1);
    }
};

LIRUNDA_TEST_MAIN(TestSetOfPagesDialog)
#include "tst_setofpagesdialog.moc"
