// The workstation hash: what goes into it, from which tools, and the
// interfaces that identify the machine. Fake `hostname` and
// `system_profiler` tools are put first on PATH.
#include "PoolGate.h"
#include "TestMain.h"

#include "network/HardwareHash.h"
#include "network/LinuxInformation.h"
#include "platform/SystemProfiler.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QWebFrame>
#include <QWebPage>

using InterfaceList = QList<HardwareHash::InterfaceInfo>;
// QTest::addColumn() and QFETCH pass values through QVariant, so the list needs to be a known
// metatype before the interface rows can use it.
Q_DECLARE_METATYPE(InterfaceList)

namespace {

// The keys stand here in the order model, processor, serial, UUID, while profilerCpuinfo expects
// the UUID first. A parser that merely copied lines through would therefore fail. Indentation and
// inner spaces go too: "      Model Name: Box Pro" becomes "ModelName:BoxPro".
const QByteArray profilerOutput = "Hardware:\n\n    Hardware Overview:\n\n"
                                  "      Model Name: Box Pro\n"
                                  "      Processor Name: Quad-Core Test CPU\n"
                                  "      Serial Number (system): C02XYZ\n"
                                  "      Hardware UUID: 1234-ABCD\n";
const QByteArray profilerCpuinfo = "HardwareUUID:1234-ABCD\nModelName:BoxPro\nProcessorName:Quad-CoreTestCPU\n"
                                   "SerialNumber(system):C02XYZ\n";

// The defaults describe an interface that counts, up and valid, so a data row spells out only the
// property it is about.
HardwareHash::InterfaceInfo interface(const QString& hardwareAddress, const QStringList& addresses,
                                      QNetworkInterface::InterfaceFlags flags = QNetworkInterface::IsUp,
                                      bool valid = true)
{
    HardwareHash::InterfaceInfo info;
    info.valid = valid;
    info.flags = flags;
    info.hardwareAddress = hardwareAddress;
    for (const QString& address : addresses)
        info.addresses.append(QHostAddress(address));
    return info;
}

} // namespace

class TestHardwareHash : public QObject
{
    Q_OBJECT

private:
    // PATH as it was before the first test. It is appended behind the fake tools and put back
    // after each test.
    QByteArray m_path;
    QString m_tools;
    // Numbers the tool folders, so a tool added for one data row cannot be found by a later row
    // that leaves it out.
    int m_toolSets = 0;

    // A fresh folder of fake tools, first on PATH; the real tools stay behind
    // it unless onlyFakes is set.
    void installTools(bool onlyFakes = false)
    {
        m_tools = testsupport::sandboxPath() + QStringLiteral("/tools-%1").arg(++m_toolSets);
        QDir().mkpath(m_tools);
        qputenv("PATH", onlyFakes ? QFile::encodeName(m_tools) : QFile::encodeName(m_tools) + ':' + m_path);
    }

    // Writes into the folder of the latest installTools() call, which must come first. The output
    // goes into a file of its own that the script prints with cat, so NUL bytes and quotes in it
    // need no shell quoting. The tools are called as /bin/cat and /bin/sleep because PATH may hold
    // nothing but the fakes.
    void addTool(const QString& name, const QByteArray& output, int exitCode = 0, bool hang = false)
    {
        QFile data(m_tools + QLatin1Char('/') + name + QStringLiteral(".out"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write(output);
        data.close();
        QFile script(m_tools + QLatin1Char('/') + name);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n");
        // With exec the sleep takes over the shell's process, so killing the tool ends the sleep
        // as well, and no child is left holding the output pipe. The lines after it are never
        // reached.
        if (hang)
            script.write("exec /bin/sleep 5\n");
        script.write("/bin/cat '" + QFile::encodeName(data.fileName()) + "'\nexit " + QByteArray::number(exitCode) + "\n");
        // Closing writes out the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private slots:
    void initTestCase() { m_path = qgetenv("PATH"); }
    // Runs after each data row, also when a check has failed and left the test early.
    void cleanup() { qputenv("PATH", m_path); }

    void hashOfAKnownMachine_data()
    {
        // The start mode travels as an int and is cast back in the test, which spares registering
        // the enum as a metatype.
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("startComputing");
        QTest::newRow("computed from the start") << int(HardwareHash::StartNow) << false;
        QTest::newRow("on demand, started later") << int(HardwareHash::OnDemand) << true;
        QTest::newRow("on demand, never started: computed when asked") << int(HardwareHash::OnDemand) << false;
    }

    void hashOfAKnownMachine()
    {
        QFETCH(int, start);
        QFETCH(bool, startComputing);
        installTools();
        addTool(QStringLiteral("hostname"), "lirunda-test\n");
        addTool(QStringLiteral("system_profiler"), profilerOutput);
        HardwareHash hash(nullptr, HardwareHash::StartMode(start));
        if (startComputing) {
            hash.startComputing();
            // A second start is no second computation.
            hash.startComputing();
        }
        // In the row that is never started, this is the first call that needs the value, so it has
        // to bring about the computation itself.
        QVERIFY(hash.isValid());

        const QVariantMap hardware = hash.getHardware();
        QCOMPARE(hardware.value(QStringLiteral("cpuinfo")).toString().toLatin1(), profilerCpuinfo);
        QCOMPARE(hardware.value(QStringLiteral("hostname")).toString(), QStringLiteral("lirunda-test\n"));
        // The hash input is rebuilt by hand: the cpuinfo text, then the host name with its line
        // end, then each hardware address, with "; " before each part after the first. The end
        // reads for example "C02XYZ\n; lirunda-test\n; AA:BB:CC:00:00:01".
        QByteArray input = profilerCpuinfo + "; lirunda-test\n";
        // The addresses are those of the machine running the test, so they are taken from the
        // object instead of being fixed here. Without a "mac" entry no separator is added either.
        if (hardware.contains(QStringLiteral("mac"))) {
            const QStringList addresses = hardware.value(QStringLiteral("mac")).toString().split(QLatin1Char(','));
            for (const QString& address : addresses)
                input += "; " + address.toLatin1();
        }
        const QByteArray expected = QCryptographicHash::hash(input, QCryptographicHash::Sha1).toHex();
        QCOMPARE(hash.getRawHash(), expected);
        QCOMPARE(hash.getHash(), QString::fromLatin1(expected));
        QCOMPARE(hash.property("hash").toString(), QString::fromLatin1(expected));
        QCOMPARE(hash.property("hardware").toMap(), hardware);
        // The property is the system's name, not the tool's line.
        QCOMPARE(hash.property("hostname").toString(), QHostInfo::localHostName());
        QCOMPARE(HardwareHash::exposedName(), QStringLiteral("liruComputerHardware"));
    }

    // Those who must not wait for the value are told when it can be read:
    // once its computation (held here) has ended, or at once when it has;
    // never when they have gone meanwhile.
    void whenReadyOnceTheValueCanBeRead()
    {
        installTools();
        addTool(QStringLiteral("hostname"), "lirunda-test\n");
        addTool(QStringLiteral("system_profiler"), profilerOutput);
        // The gate has to be in place before the hash exists, or the computation could finish
        // before the callbacks are registered.
        testsupport::PoolGate computation(QThreadPool::globalInstance());
        HardwareHash hash(nullptr, HardwareHash::OnDemand);
        QStringList told;
        QObject stays;
        auto* goes = new QObject;
        hash.whenReady(&stays, [&] { told << QStringLiteral("stays"); });
        hash.whenReady(goes, [&] { told << QStringLiteral("goes"); });
        // Its callback is still waiting at this point and must be dropped along with it.
        delete goes;
        // Gives a notice sent too early the chance to arrive, so that the empty list below means
        // something.
        QCoreApplication::processEvents();
        // The results are only stored here and compared after release(). A failing check returns
        // at once, and the hash, declared after the gate, would then be destroyed while the gate
        // is still closed.
        const QStringList toldWhileComputing = told;
        const bool readyWhileComputing = hash.isReady();
        computation.release();
        QCOMPARE(toldWhileComputing, QStringList());
        QVERIFY(!readyWhileComputing);
        // Keeps the event loop running until the notice arrives or the time runs out. The exact
        // list also shows that "goes" was not called.
        QTRY_COMPARE(told, QStringList { "stays" });
        QVERIFY(hash.isReady());
        QCOMPARE(hash.getHardware().value(QStringLiteral("hostname")).toString(), QStringLiteral("lirunda-test\n"));

        hash.whenReady(&stays, [&] { told << QStringLiteral("later"); });
        // No events are processed in between, so the callback must have run inside whenReady()
        // itself.
        QCOMPARE(told, (QStringList { "stays", "later" }));
    }

    void profilerLines_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("cpuinfo");
        // Groups come in the order UUID, model, processor, serial, and each ends with a line end
        // even when nothing matched. A lone model line thus gives "\nModelName:X\n\n\n": one empty
        // group before it and two after.
        QTest::newRow("four keys, grouped in key order") << profilerOutput << 0 << profilerCpuinfo;
        QTest::newRow("missing key gives an empty line") << QByteArray("  Model Name: X\n") << 0
                                                         << QByteArray("\nModelName:X\n\n\n");
        QTest::newRow("several matches joined in order")
            << QByteArray("Processor Name: A\nother\nProcessor Name: B\n") << 0
            << QByteArray("\n\nProcessorName:A\nProcessorName:B\n\n");
        QTest::newRow("spaces go, tabs stay") << QByteArray("\tModel Name:\tBig Box\n") << 0
                                              << QByteArray("\n\tModelName:\tBigBox\n\n\n");
        QTest::newRow("keys are case-sensitive") << QByteArray("model name: x\nSERIAL NUMBER: y\n") << 0
                                                 << QByteArray("\n\n\n\n");
        // The length is given because the constructor would otherwise stop at the first NUL and
        // the serial line would never reach the tool. The 33 bytes include the literal's closing
        // NUL.
        QTest::newRow("output ends at a NUL") << QByteArray("Model Name: A\0\nSerial Number: B\n", 33) << 0
                                              << QByteArray("\nModelName:A\n\n\n");
        QTest::newRow("empty output") << QByteArray() << 0 << QByteArray("\n\n\n\n");
        // Same output as in the first row, but exit code 1 discards all of it. The result is
        // wholly empty, unlike the four line ends of a tool that succeeds without output.
        QTest::newRow("failing tool gives nothing") << profilerOutput << 1 << QByteArray();
    }

    void profilerLines()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, cpuinfo);
        installTools();
        addTool(QStringLiteral("system_profiler"), output, exitCode);
        QCOMPARE(LinuxInformation::cpuinfo(), cpuinfo);
    }

    void slowHostnameToolIsGivenUp()
    {
        installTools();
        addTool(QStringLiteral("hostname"), "never\n", 0, true);
        addTool(QStringLiteral("system_profiler"), profilerOutput);
        QElapsedTimer clock;
        clock.start();
        HardwareHash hash;
        // The limit lies below the tool's sleep of 5 seconds, so a constructor that waited for the
        // tool to end would fail here.
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(hash.isValid());
        QCOMPARE(hash.getHardware().value(QStringLiteral("hostname")).toString(), QString());
        // Only the form is checked, 40 lower-case hex digits, since the real interfaces of the
        // machine may enter the value.
        QVERIFY(QRegularExpression(QStringLiteral("\\A[0-9a-f]{40}\\z")).match(hash.getHash()).hasMatch());
    }

    void ownOverviewWhenNoProfilerIsInstalled()
    {
        // PATH now holds just an empty folder, so a system_profiler installed on the machine
        // cannot be found either.
        installTools(true);
        const QByteArray cpuinfo = LinuxInformation::cpuinfo();
        // One line per key at most, each key's group ended by a line end.
        QCOMPARE(cpuinfo.count('\n'), 4);
        QFile processors(QStringLiteral("/proc/cpuinfo"));
        QVERIFY(processors.open(QIODevice::ReadOnly));
        // MultilineOption lets ^ and $ match at every line, and match() stops at the first hit, so
        // the first processor listed is the one compared.
        const QRegularExpression modelLine(QStringLiteral("^model name\\s*:\\s*(.+)$"), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch model = modelLine.match(QString::fromLatin1(processors.readAll()));
        // Some architectures have no "model name" line in /proc/cpuinfo; there only the number of
        // line ends is checked.
        if (model.hasMatch()) {
            // Spaces are removed as in the expected cpuinfo text, so "model name : Test CPU" is
            // looked for as "ProcessorName:TestCPU".
            const QString expected = QStringLiteral("ProcessorName:") + model.captured(1).trimmed().remove(QLatin1Char(' '));
            QVERIFY2(cpuinfo.contains(expected.toLatin1() + '\n'), cpuinfo.constData());
        }
    }

    void overviewFromReadableFirmwareFields()
    {
        const QString folder = testsupport::sandboxPath() + QStringLiteral("/dmi");
        QDir().mkpath(folder);
        // The file closes when the lambda returns, so its text is on disk before the overview
        // reads it.
        auto write = [](const QString& path, const QByteArray& text) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write(folder + QStringLiteral("/product_name"), "Box 3000\n");
        write(folder + QStringLiteral("/product_serial"), "SN-1\n");
        write(folder + QStringLiteral("/product_uuid"), "secret\n");
        // An empty permission set takes reading away from the owner too. It must follow the write,
        // which could not open the file afterwards.
        QFile::setPermissions(folder + QStringLiteral("/product_uuid"), QFileDevice::Permissions());
        write(folder + QStringLiteral("/cpuinfo"), "processor\t: 0\nmodel name\t: Test CPU @ 2.0GHz\nflags\t: x\n");

        const QByteArray overview = SystemProfiler::hardwareOverview(folder, folder + QStringLiteral("/cpuinfo"));
        // The overview keeps the spaces within values; they are dropped only in the cpuinfo text.
        QVERIFY(overview.contains("Model Name: Box 3000\n"));
        QVERIFY(overview.contains("Processor Name: Test CPU @ 2.0GHz\n"));
        QVERIFY(overview.contains("Serial Number (system): SN-1\n"));
        // Unreadable for this user (unless the tests run as root): left out, never guessed.
        if (!QFile(folder + QStringLiteral("/product_uuid")).open(QIODevice::ReadOnly))
            QVERIFY(!overview.contains("Hardware UUID"));
        // With no source at all, no "key: value" line may appear, not even a key with an empty
        // value.
        QVERIFY(!SystemProfiler::hardwareOverview(folder + QStringLiteral("/none"), folder + QStringLiteral("/none"))
                     .contains(": "));
    }

    void interfacesThatIdentifyTheMachine_data()
    {
        QTest::addColumn<InterfaceList>("interfaces");
        QTest::addColumn<QStringList>("counted");
        QTest::newRow("ordinary interfaces in order, upper case")
            << InterfaceList { interface("aa:bb:cc:00:00:01", { "10.0.0.2" }), interface("AA:BB:CC:00:00:02", { "fd00::2" }) }
            << QStringList { "AA:BB:CC:00:00:01", "AA:BB:CC:00:00:02" };
        QTest::newRow("loopback and point-to-point left out")
            << InterfaceList { interface("00:00:00:00:00:00", { "127.0.0.1" }, QNetworkInterface::IsLoopBack),
                               interface("", { "10.8.0.1" }, QNetworkInterface::IsPointToPoint | QNetworkInterface::IsUp) }
            << QStringList();
        QTest::newRow("any self-assigned IPv4 address leaves it out")
            << InterfaceList { interface("AA:00:00:00:00:01", { "10.0.0.2", "169.254.3.4" }) } << QStringList();
        QTest::newRow("IPv6 link-local does not")
            << InterfaceList { interface("AA:00:00:00:00:01", { "fe80::1" }) } << QStringList { "AA:00:00:00:00:01" };
        QTest::newRow("without addresses left out") << InterfaceList { interface("AA:00:00:00:00:01", {}) } << QStringList();
        // The empty flag set lacks IsUp, so having an address is what decides, not being up.
        QTest::newRow("down but addressed counts")
            << InterfaceList { interface("AA:00:00:00:00:01", { "10.0.0.2" }, QNetworkInterface::InterfaceFlags()) }
            << QStringList { "AA:00:00:00:00:01" };
        QTest::newRow("invalid left out")
            << InterfaceList { interface("AA:00:00:00:00:01", { "10.0.0.2" }, QNetworkInterface::IsUp, false) }
            << QStringList();
        // The two differ only in case, so duplicates have to be compared after conversion to upper
        // case.
        QTest::newRow("same address once")
            << InterfaceList { interface("aa:00:00:00:00:01", { "10.0.0.2" }), interface("AA:00:00:00:00:01", { "10.0.1.2" }) }
            << QStringList { "AA:00:00:00:00:01" };
    }

    void interfacesThatIdentifyTheMachine()
    {
        QFETCH(InterfaceList, interfaces);
        QFETCH(QStringList, counted);
        QCOMPARE(HardwareHash::countedHardwareAddresses(interfaces), counted);
    }

    // Page scripts see the object's slots, QObject's deleteLater() among
    // them; the application owns it and it must stay.
    void pageScriptCannotDeleteIt()
    {
        // QPointer turns null when its object is destroyed, so survival can be checked without
        // touching freed memory.
        QPointer<HardwareHash> hash = new HardwareHash;
        QWebPage page;
        page.mainFrame()->addToJavaScriptWindowObject(HardwareHash::exposedName(), hash);
        // The script's value is its last expression. Getting 'called' back shows that the
        // deleteLater() line raised no error, so the object did not survive merely because the
        // script broke off.
        const QString script = HardwareHash::exposedName() + QStringLiteral(".deleteLater(); 'called'");
        QCOMPARE(page.mainFrame()->evaluateJavaScript(script).toString(), QStringLiteral("called"));
        // deleteLater() only posts an event that normally waits for the event loop. Delivering it
        // here makes a deletion happen before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(hash);
        delete hash.data();
    }
};

// The class uses Q_OBJECT in a .cpp file, so the moc output included below is needed for its
// meta-object, through which QTest finds the private slots.
LIRUNDA_TEST_MAIN(TestHardwareHash)
#include "tst_hardwarehash.moc"
