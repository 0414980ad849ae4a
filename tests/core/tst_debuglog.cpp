// The daily debug log: file name, line format, messages of any thread, fatal
// messages written before the process would abort, lines still waiting when
// the program ends, owner-only file.
#include "TestMain.h"

#include "core/DebugListener.h"
#include "core/LirundaSettings.h"

#include <QRegularExpression>
#include <QtConcurrent>

namespace {

// Messages the listener handed on to the handler installed before it, in order. init() empties the
// list, so each test sees its own messages.
QStringList passedOn;

void previousHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    passedOn.append(message);
}

// Opens the file anew on each call, so a QTRY_VERIFY around it sees what was written since the
// last look. A file that does not exist or cannot be opened reads as empty.
QByteArray logContents()
{
    QFile file(Logging::DebugListener::instance()->currentFileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stands as the earlier handler in the helper process, so messages the listener passes on are
// dropped instead of printed.
void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// A program that logs up to its very end: before its event loop, as the
// loop ends, and after it.
int logToTheEnd(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    application.setOrganizationName(QStringLiteral("KERVO"));
    application.setApplicationName(QStringLiteral("Lirunda"));
    qInstallMessageHandler(quiet);
    Logging::DebugListener* listener = Logging::DebugListener::instance();
    listener->setBaseName(QCoreApplication::applicationName());
    listener->setOptions(Logging::DebugListener::TimeStamp);
    listener->install();
    qDebug("before the loop");
    // A zero timer fires once exec() runs, so this message comes from inside the loop, and quit()
    // follows at once. The loop gets no quiet time afterwards in which waiting lines could be
    // written.
    QTimer::singleShot(0, &application, [] {
        qWarning("as the loop ends");
        QCoreApplication::quit();
    });
    application.exec();
    // No event loop runs any more, so a write left to the loop would lose this line.
    qWarning("after the loop");
    return 0;
}

} // namespace

class TestDebugLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The name changes only with the day, so tests of one run share the file. Left in place,
        // lines of an earlier test would break the match of the whole contents.
        QFile::remove(Logging::DebugListener::instance()->currentFileName());
        passedOn.clear();
        // Has to come before install(): the listener passes messages on to the handler it finds
        // there, and passedOn is filled by this one.
        qInstallMessageHandler(previousHandler);
        Logging::DebugListener* listener = Logging::DebugListener::instance();
        listener->setBaseName(QCoreApplication::applicationName());
        listener->setOptions(Logging::DebugListener::TimeStamp);
        listener->install();
    }

    void cleanup() { Logging::DebugListener::instance()->uninstall(); }

    void fileNameAndLineFormat()
    {
        const QString expectedName = QStringLiteral("%1/Lirunda-%2.log")
                                         .arg(LirundaSettings::appDataPath(), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        QCOMPARE(Logging::DebugListener::instance()->currentFileName(), expectedName);

        qDebug("first line");
        qWarning("second\nline");
        // Written later, in the GUI thread's event loop.
        QVERIFY(!logContents().contains("first line"));
        // Runs the event loop until the later of the two messages has arrived, because the
        // contents are then matched as a whole.
        QTRY_VERIFY(logContents().contains("second"));
        const QByteArray contents = logContents();
        // Anchored at both ends, so the file holds these two entries and nothing else. Each entry
        // ends in \r\n, while the line break inside the second message stays a bare \n and gets no
        // time stamp of its own.
        QRegularExpression line(QStringLiteral("\\A\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d first line\r\n\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d second\nline\r\n\\z"));
        QVERIFY2(line.match(QString::fromUtf8(contents)).hasMatch(), contents.constData());
        QCOMPARE(passedOn, (QStringList { "first line", "second\nline" }));
        QCOMPARE(QFile(expectedName).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    void messagesFromOtherThreadsAndThreadInfo()
    {
        // Holds for this test alone, as init() sets the options back to TimeStamp.
        Logging::DebugListener::instance()->setOptions(Logging::DebugListener::TimeStamp | Logging::DebugListener::ThreadInfo);
        QtConcurrent::run([] { qDebug("from a worker"); }).waitForFinished();
        QTRY_VERIFY(logContents().contains("from a worker"));
        QVERIFY(logContents().contains("QThread"));
    }

    void linesWaitingAtTheEndAreWritten()
    {
        // What happens at a program's end can be seen only from outside, so logToTheEnd runs as a
        // process of its own and its file is read afterwards.
        const QProcessEnvironment environment = testsupport::childEnvironment(QStringLiteral("log-to-the-end"));
        const testsupport::HelperOutcome outcome = testsupport::runHelper({}, environment);
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.crashed);
        QCOMPARE(outcome.exitCode, 0);

        // One file a day: the run may have crossed midnight.
        const QDir folder(environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/KERVO"));
        QByteArray contents;
        // yyyyMMdd sorts by name as it does by date, so two files are joined in the order they
        // were written.
        for (const QString& name : folder.entryList({ QStringLiteral("Lirunda-*.log") }, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            contents += file.readAll();
        }
        int at = -1;
        for (const char* line : { "before the loop\r\n", "as the loop ends\r\n", "after the loop\r\n" }) {
            const int next = contents.indexOf(line);
            // indexOf gives -1 for a line that is not there, and -1 > -1 is false, so this catches
            // a missing line as well as one out of order.
            QVERIFY2(next > at, contents.constData());
            at = next;
        }
    }

    void fatalMessageWrittenAtOnce()
    {
        // The listener's part of a fatal message; Qt aborts only after the
        // handlers have returned, so call it directly.
        Logging::DebugListener::instance()->handle(QtFatalMsg, QMessageLogContext(), QStringLiteral("last words"));
        // Checked without QTRY: no event loop runs in between, so handle() itself must have
        // written the line before returning.
        QVERIFY(logContents().contains("last words\r\n"));
    }
};

LIRUNDA_TEST_MAIN_WITH_HELPER(TestDebugLog, logToTheEnd)
#include "tst_debuglog.moc"
