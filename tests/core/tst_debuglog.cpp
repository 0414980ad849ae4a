// The daily debug log: file name, line format, messages of any thread, fatal
// messages written before the process would abort, owner-only file.
#include "TestMain.h"

#include "core/DebugListener.h"
#include "core/LirundaSettings.h"

#include <QRegularExpression>
#include <QtConcurrent>

namespace {

QStringList passedOn;

void previousHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    passedOn.append(message);
}

QByteArray logContents()
{
    QFile file(Logging::DebugListener::instance()->currentFileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDebugLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(Logging::DebugListener::instance()->currentFileName());
        passedOn.clear();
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
        QTRY_VERIFY(logContents().contains("second"));
        const QByteArray contents = logContents();
        QRegularExpression line(QStringLiteral("\\A\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d first line\r\n\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d second\nline\r\n\\z"));
        QVERIFY2(line.match(QString::fromUtf8(contents)).hasMatch(), contents.constData());
        QCOMPARE(passedOn, (QStringList { "first line", "second\nline" }));
        QCOMPARE(QFile(expectedName).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    void messagesFromOtherThreadsAndThreadInfo()
    {
        Logging::DebugListener::instance()->setOptions(Logging::DebugListener::TimeStamp | Logging::DebugListener::ThreadInfo);
        QtConcurrent::run([] { qDebug("from a worker"); }).waitForFinished();
        QTRY_VERIFY(logContents().contains("from a worker"));
        QVERIFY(logContents().contains("QThread"));
    }

    void fatalMessageWrittenAtOnce()
    {
        // The listener's part of a fatal message; Qt aborts only after the
        // handlers have returned, so call it directly.
        Logging::DebugListener::instance()->handle(QtFatalMsg, QMessageLogContext(), QStringLiteral("last words"));
        QVERIFY(logContents().contains("last words\r\n"));
    }
};

LIRUNDA_TEST_MAIN(TestDebugLog)
#include "tst_debuglog.moc"
