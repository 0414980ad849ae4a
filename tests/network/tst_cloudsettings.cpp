// Settings that follow the user: what is stored, what is posted to the
// service and when, and what incoming settings change.
#include "FakeService.h"
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "core/ServiceConfiguration.h"
#include "network/CloudSettings.h"
#include "network/CloudSettingsInternal.h"
#include "network/HttpsNetworkRequestManager.h"
#include "platform/JsonLiteralReader.h"

#include <QNetworkReply>

namespace {

const QString syncPath = QStringLiteral("/settings/update");
// This is the literal for the value "defaults" below; the two must be changed together. Names
// stand without quotes and text in single quotes, so it is a script object literal and not strict
// JSON.
const QByteArray defaultBody =
    "{language:'',leftSideDocPanelIsVisible:true,selectedToolBoxItem:1,pushedScaleButton:0,colorIsInverted:false}";

// The five synchronised settings and the operations panel, as the store holds them.
struct Stored
{
    // The braces in now(), in "defaults" and in the test rows fill these fields by position. The
    // last two are both bool, so swapping them would still compile and only make comparisons
    // wrong.
    QString language;
    bool leftPanel;
    int toolBoxItem;
    int scaleButton;
    bool inverted;
    bool opPanel;

    // Opens a new settings object for each call, so a test compares what the store holds and not
    // what a CloudSettingsInternal may remember.
    static Stored now()
    {
        LirundaSettings store(nullptr);
        return { store.language(), store.leftSideDocPanelIsVisible(), store.selectedDocSubTab(),
                 store.pushedScaleButton(), store.colorIsInverted(), store.operationsPanelIsVisible() };
    }
    // Writes straight to the store, past CloudSettingsInternal, so preparing a test causes no
    // post.
    void write() const
    {
        LirundaSettings store(nullptr);
        store.setLanguage(language);
        store.setLeftSideDocPanelIsVisible(leftPanel);
        store.setSelectedDocSubTab(toolBoxItem);
        store.setPushedScaleButton(scaleButton);
        store.setColorIsInverted(inverted);
        store.setOperationsPanelIsVisible(opPanel);
    }
    // Includes the operations panel, which is stored but not synchronised, so a test also notices
    // when incoming settings touch it by mistake.
    bool operator==(const Stored& other) const
    {
        return language == other.language && leftPanel == other.leftPanel && toolBoxItem == other.toolBoxItem
            && scaleButton == other.scaleButton && inverted == other.inverted && opPanel == other.opPanel;
    }
};

const Stored defaults { QString(), true, 1, 0, false, false };

// The text is allocated with qstrdup because QTest frees the result of toString() with delete[].
char* describe(const Stored& s)
{
    return qstrdup(QStringLiteral("language '%1' left %2 tool box %3 scale %4 inverted %5 op panel %6")
                       .arg(s.language).arg(s.leftPanel).arg(s.toolBoxItem).arg(s.scaleButton)
                       .arg(s.inverted).arg(s.opPanel).toUtf8().constData());
}

} // namespace

namespace QTest {
// Lets a failing QCOMPARE print both values field by field; without it the failure message would
// carry no contents.
template <>
char* toString(const Stored& stored)
{
    return describe(stored);
}
} // namespace QTest

// Needed for Stored to be the type of a test data column and to be read back by QFETCH.
Q_DECLARE_METATYPE(Stored)

class TestCloudSettings : public QObject
{
    Q_OBJECT

private:
    FakeService m_service { FakeService::Transport::Https };
    // How each reply of the network manager ended, in order of finishing.
    QList<QNetworkReply::NetworkError> m_finished;

    // Waits until the given number of posts have reached the service and
    // their replies have finished.
    bool waitForPosts(int count)
    {
        (void)QTest::qWaitFor([&] { return m_finished.size() >= count; }, 10000);
        // The wait ends once enough replies have finished. Asking for equality then also fails the
        // test when more than the expected number have come, which a plain "at least" would let
        // pass. Both counts run from the last init(), so a second change in one test waits for 2,
        // not 1.
        return m_finished.size() == count && m_service.requestsTo(syncPath).size() == count;
    }

private slots:
    void initTestCase()
    {
        // Trust in the test authority and the service address must be in place before the first
        // request, since the service speaks HTTPS only and its address is known once it has
        // started.
        testsupport::trustTestCertificateAuthority();
        QVERIFY(m_service.start());
        // The synchronisation address is left to its default below the portal.
        testsupport::writeServiceConfiguration(m_service.url(QStringLiteral("/")));
        m_service.route(syncPath, FakeResponse::ok("", "text/plain"));
        LirundaApplication::instance()->createNetworkAccessManager();
        // The program's own manager serves the whole test class, so this log sees the replies of
        // each test. A test that posts has to wait for its replies, or they would be counted in
        // the next one.
        connect(LirundaApplication::networkAccessManager(), &QNetworkAccessManager::finished, this,
                [this](QNetworkReply* reply) { m_finished.append(reply->error()); });
    }

    // QTest calls this before each test function and again before each data row. It restores the
    // store, puts back the normal answer that some tests replace, and empties both records that
    // waitForPosts() counts.
    void init()
    {
        defaults.write();
        m_service.route(syncPath, FakeResponse::ok("", "text/plain"));
        m_service.clearRequests();
        m_finished.clear();
    }

    void defaultAddressIsHttpsOnThePortal()
    {
        CloudSettingsInternal cloud;
        const QUrl address = cloud.JSCloudSettingsObject()->syncUrl();
        QCOMPARE(address.scheme(), QStringLiteral("https"));
        QCOMPARE(address, m_service.url(syncPath));
        QCOMPARE(cloud.JSCloudSettingsObject()->objectName(), QStringLiteral("liruCloudSettings"));
        // Synchronisation starts switched off; only applyIncomingSettings() with true turns it on.
        QVERIFY(!cloud.isSynchronized());
    }

    void writesTheObjectLiteral_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QByteArray>("literal");

        QTest::newRow("defaults") << defaults << defaultBody;
        // The scale button -3 is written as it is stored: serialize() applies no range check,
        // whereas an incoming negative value is refused.
        QTest::newRow("other values; the operations panel is never written")
            << Stored { QStringLiteral("de"), false, 0, -3, true, true }
            << QByteArray("{language:'de',leftSideDocPanelIsVisible:false,selectedToolBoxItem:0,pushedScaleButton:-3,colorIsInverted:true}");
        QTest::newRow("quotes, backslashes and non-ASCII in text are escaped")
            << Stored { QStringLiteral("a'b\\c\n\u20ac"), true, 1, 0, false, false }
            << QByteArray("{language:'a\\'b\\\\c\\u000a\\u20ac',leftSideDocPanelIsVisible:true,selectedToolBoxItem:1,pushedScaleButton:0,colorIsInverted:false}");
    }

    void writesTheObjectLiteral()
    {
        QFETCH(Stored, stored);
        QFETCH(QByteArray, literal);
        stored.write();
        CloudSettings settings;
        QCOMPARE(settings.serialize(), literal);
        // What we write, our reader reads back as it was stored.
        const JsonLiteralValue read = JsonLiteralReader::read(literal);
        // Language and scale button are the values where escaping or a sign could get lost between
        // writer and reader.
        QCOMPARE(read.value(QStringLiteral("language")).toString(), stored.language);
        QCOMPARE(read.value(QStringLiteral("pushedScaleButton")).toInt32(), stored.scaleButton);
    }

    void eachChangeMakesOnePost_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Stored>("stored");

        // Each row starts again from the defaults and changes a single field, so a slot that
        // writes a second setting as well fails the comparison.
        Stored stored = defaults;
        stored.language = QStringLiteral("en");
        QTest::newRow("language") << QByteArray("setLanguage") << QVariant(QStringLiteral("en"))
            << QByteArray("{language:'en',leftSideDocPanelIsVisible:true,selectedToolBoxItem:1,pushedScaleButton:0,colorIsInverted:false}")
            << stored;
        stored = defaults;
        stored.leftPanel = false;
        QTest::newRow("side panel") << QByteArray("setLeftSideDocPanelVisibility") << QVariant(false)
            << QByteArray("{language:'',leftSideDocPanelIsVisible:false,selectedToolBoxItem:1,pushedScaleButton:0,colorIsInverted:false}")
            << stored;
        stored = defaults;
        stored.toolBoxItem = 0;
        QTest::newRow("tool box page") << QByteArray("setSelectedToolBoxItem") << QVariant(0)
            << QByteArray("{language:'',leftSideDocPanelIsVisible:true,selectedToolBoxItem:0,pushedScaleButton:0,colorIsInverted:false}")
            << stored;
        stored = defaults;
        stored.scaleButton = 2;
        QTest::newRow("scale button") << QByteArray("setPushedScaleButton") << QVariant(2)
            << QByteArray("{language:'',leftSideDocPanelIsVisible:true,selectedToolBoxItem:1,pushedScaleButton:2,colorIsInverted:false}")
            << stored;
        stored = defaults;
        stored.inverted = true;
        QTest::newRow("colour inversion") << QByteArray("setColorIsInverted") << QVariant(true)
            << QByteArray("{language:'',leftSideDocPanelIsVisible:true,selectedToolBoxItem:1,pushedScaleButton:0,colorIsInverted:true}")
            << stored;
        stored = defaults;
        stored.opPanel = true;
        // The panel is not part of the literal, so the body equals that of the defaults, and yet
        // the change still causes a post.
        QTest::newRow("operations panel posts the five unchanged")
            << QByteArray("setOpPanelIsVisible") << QVariant(true) << defaultBody << stored;
    }

    void eachChangeMakesOnePost()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QVariant, argument);
        QFETCH(QByteArray, body);
        QFETCH(Stored, stored);

        CloudSettingsInternal cloud;
        // An empty body turns synchronisation on and leaves the stored values alone.
        cloud.applyIncomingSettings(true, QByteArray());
        QVERIFY(cloud.isSynchronized());
        QSignalSpy posts(&cloud, &CloudSettingsInternal::synchronizeSettings);

        // The slot is called by name with the type name and data taken out of the QVariant. The
        // type in the row must therefore be exactly that of the slot's parameter, or the call is
        // not found and returns false.
        QVERIFY(QMetaObject::invokeMethod(&cloud, slot.constData(), QGenericArgument(argument.typeName(), argument.constData())));
        // Checked before waiting for the network: the value is stored at once and does not depend
        // on the service answering.
        QCOMPARE(Stored::now(), stored);
        QVERIFY(waitForPosts(1));
        const FakeRequest request = m_service.requestsTo(syncPath).constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QVERIFY(request.secure);
        QCOMPARE(request.body, body);
        QCOMPARE(posts.count(), 1);

        // The same value again changes and posts nothing.
        QVERIFY(QMetaObject::invokeMethod(&cloud, slot.constData(), QGenericArgument(argument.typeName(), argument.constData())));
        QCOMPARE(posts.count(), 1);
        QCOMPARE(Stored::now(), stored);
    }

    void nothingIsPostedWhileSynchronisationIsOff()
    {
        CloudSettingsInternal cloud;
        QSignalSpy posts(&cloud, &CloudSettingsInternal::synchronizeSettings);

        // Off from the start...
        cloud.setColorIsInverted(true);
        cloud.setOpPanelIsVisible(true);
        // ...and again after the service disallowed it.
        cloud.applyIncomingSettings(true, QByteArray());
        cloud.applyIncomingSettings(false, QByteArray());
        cloud.setPushedScaleButton(1);
        cloud.setLanguage(QStringLiteral("en"));
        QCOMPARE(posts.count(), 0);
        // All four changes made while synchronisation was off are in the store. Only the tool box
        // page 1 and the visible left panel still have their defaults.
        QCOMPARE(Stored::now(), (Stored { QStringLiteral("en"), true, 1, 1, true, true }));

        // A change once it is allowed again is the only post that arrives.
        cloud.applyIncomingSettings(true, QByteArray());
        cloud.setSelectedToolBoxItem(0);
        QVERIFY(waitForPosts(1));
        // A post carries the complete state and not just the latest change, so the language, scale
        // button and inversion set while it was off reach the service together with the new tool
        // box page.
        QCOMPARE(m_service.requestsTo(syncPath).constFirst().body,
                 QByteArray("{language:'en',leftSideDocPanelIsVisible:true,selectedToolBoxItem:0,pushedScaleButton:1,colorIsInverted:true}"));
    }

    void quickChangesGiveOnePostEach()
    {
        CloudSettingsInternal cloud;
        cloud.applyIncomingSettings(true, QByteArray());
        // The delay keeps the first post unanswered while the second change is made, so this shows
        // that a pending post neither blocks nor swallows the next.
        m_service.route(syncPath, FakeResponse::ok("", "text/plain").delayed(200));

        cloud.setColorIsInverted(true);
        cloud.setPushedScaleButton(1);
        QVERIFY(waitForPosts(2));
        QList<QByteArray> bodies;
        for (const FakeRequest& request : m_service.requestsTo(syncPath))
            bodies.append(request.body);
        // The two posts may travel over separate connections and arrive in either order, so they
        // are sorted before comparing. The expected bodies first differ at pushedScaleButton,
        // where 0 sorts before 1.
        std::sort(bodies.begin(), bodies.end());
        // The first body still has scale button 0 although the button was changed right
        // afterwards: the body is fixed when its own change is made.
        QCOMPARE(bodies, (QList<QByteArray> {
            "{language:'',leftSideDocPanelIsVisible:true,selectedToolBoxItem:1,pushedScaleButton:0,colorIsInverted:true}",
            "{language:'',leftSideDocPanelIsVisible:true,selectedToolBoxItem:1,pushedScaleButton:1,colorIsInverted:true}" }));
        QCOMPARE(m_finished, (QList<QNetworkReply::NetworkError> { QNetworkReply::NoError, QNetworkReply::NoError }));
    }

    void failedPostKeepsTheValueAndIsNotRepeated()
    {
        CloudSettingsInternal cloud;
        cloud.applyIncomingSettings(true, QByteArray());
        m_service.route(syncPath, FakeResponse::withStatus(500, "Broken"));

        cloud.setColorIsInverted(true);
        QVERIFY(waitForPosts(1));
        // Qt maps the status 500 to this error. The failure neither takes back the stored value
        // nor switches synchronisation off.
        QCOMPARE(m_finished.constFirst(), QNetworkReply::InternalServerError);
        QCOMPARE(Stored::now().inverted, true);
        QVERIFY(cloud.isSynchronized());
        // A later change posts again, once.
        m_service.route(syncPath, FakeResponse::ok("", "text/plain"));
        cloud.setColorIsInverted(false);
        // The count includes the failed post, so 2 means one failure and one new post. If the
        // failed one had been repeated as well, there would be three.
        QVERIFY(waitForPosts(2));
    }

    void destroyingReleasesThePostInFlight()
    {
        // Created on the heap so that it can be destroyed at a chosen moment, while the delayed
        // answer is still outstanding.
        auto* cloud = new CloudSettingsInternal;
        cloud->applyIncomingSettings(true, QByteArray());
        m_service.route(syncPath, FakeResponse::ok("", "text/plain").delayed(300));
        cloud->setColorIsInverted(true);
        const QList<QNetworkReply*> replies = LirundaApplication::networkAccessManager()->findChildren<QNetworkReply*>();
        QVERIFY(!replies.isEmpty());
        // Replies are children of the manager in the order of their creation, so the last is the
        // post just made; earlier ones may still await deletion. The QPointer turns null once the
        // reply is deleted.
        QPointer<QNetworkReply> inFlight = replies.constLast();
        delete cloud;
        // Without its owner the reply must still be deleted. Were it left to the manager, it would
        // stay until the manager itself goes.
        QTRY_VERIFY_WITH_TIMEOUT(inFlight.isNull(), 10000);
    }

    void appliesIncomingSettings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Stored>("stored");

        // Takes a copy of the defaults and lets the row change it, so that a row names only the
        // settings it expects to differ.
        auto with = [](auto change) {
            Stored stored = defaults;
            change(stored);
            return stored;
        };

        QTest::newRow("empty body applies nothing") << QByteArray() << defaults;
        // The text '0' is accepted as the number 0, and the unknown name is skipped without
        // spoiling the settings around it.
        QTest::newRow("flag, number as text, unknown name")
            << QByteArray("{colorIsInverted:true,selectedToolBoxItem:'0',favouriteColour:'blue'}")
            << with([](Stored& s) { s.inverted = true; s.toolBoxItem = 0; });
        QTest::newRow("JSON form with white space")
            << QByteArray(" {\n \"leftSideDocPanelIsVisible\" : false , \"pushedScaleButton\" : 2 }\n")
            << with([](Stored& s) { s.leftPanel = false; s.scaleButton = 2; });
        // In script a non-empty text is true, so 'false' switches inversion on, while the number 0
        // hides the panel.
        QTest::newRow("truth values as script reads them")
            << QByteArray("{colorIsInverted:'false',leftSideDocPanelIsVisible:0}")
            << with([](Stored& s) { s.inverted = true; s.leftPanel = false; });
        // 1.9 loses its fraction and becomes 1. 4294967296 is 2 to the power of 32, which wraps to
        // 0 in 32 bits and is then within range for the tool box page.
        QTest::newRow("integers truncated and wrapped as script does")
            << QByteArray("{pushedScaleButton:1.9,selectedToolBoxItem:4294967296}")
            << with([](Stored& s) { s.scaleButton = 1; s.toolBoxItem = 0; });
        QTest::newRow("a name given twice counts with its last value")
            << QByteArray("{colorIsInverted:true,colorIsInverted:false,pushedScaleButton:2}")
            << with([](Stored& s) { s.scaleButton = 2; });
        QTest::newRow("language with a translation")
            << QByteArray("{language:'en'}") << with([](Stored& s) { s.language = QStringLiteral("en"); });
        // A refused value is dropped on its own: the inversion in the same object still applies.
        QTest::newRow("language without a translation is refused")
            << QByteArray("{language:'zz',colorIsInverted:true}") << with([](Stored& s) { s.inverted = true; });
        QTest::newRow("language that is a path is refused")
            << QByteArray("{language:'../../../tmp/x'}") << defaults;
        // The page number 2 is refused and the stored 1 stays, while the scale button beside it is
        // taken over.
        QTest::newRow("tool-box page out of range is refused")
            << QByteArray("{selectedToolBoxItem:2,pushedScaleButton:1}") << with([](Stored& s) { s.scaleButton = 1; });
        QTest::newRow("scale button out of range is refused")
            << QByteArray("{pushedScaleButton:-1,selectedToolBoxItem:0}") << with([](Stored& s) { s.toolBoxItem = 0; });
        QTest::newRow("the object's name, its operations and the operations panel are not settings")
            << QByteArray("{objectName:'x',serialize:1,setColorIsInverted:true,opPanelIsVisible:true,OpPanelIsVisible:true}")
            << defaults;
        // The reader turns the escape into a real zero character inside the name. Names must be
        // compared at full length, because a comparison that stops at the zero would take this for
        // colorIsInverted.
        QTest::newRow("a name with a zero byte is not the name before it")
            << QByteArray("{'colorIsInverted\\u0000x':true}") << defaults;
        // The length is given because QByteArray would otherwise stop at the zero itself: 22 bytes
        // of object, the zero and 8 bytes of "trailing" make 31.
        QTest::newRow("read up to the first zero byte")
            << QByteArray("{colorIsInverted:true}\0trailing", 31) << with([](Stored& s) { s.inverted = true; });
        QTest::newRow("script code applies nothing")
            << QByteArray("(function(){ settings.colorIsInverted = true; return {colorIsInverted:true}; })()") << defaults;
        // Unlike a value out of range, a body that cannot be parsed is rejected as a whole, so the
        // well-formed inversion in front of the expression is not applied either.
        QTest::newRow("expression inside the object applies nothing")
            << QByteArray("{colorIsInverted:true,pushedScaleButton:1+1}") << defaults;
        QTest::newRow("array applies nothing") << QByteArray("[{colorIsInverted:true}]") << defaults;
        QTest::newRow("number applies nothing") << QByteArray("5") << defaults;
    }

    void appliesIncomingSettings()
    {
        QFETCH(QByteArray, body);
        QFETCH(Stored, stored);

        CloudSettingsInternal cloud;
        QSignalSpy state(&cloud, &CloudSettingsInternal::syncStateChanged);
        QSignalSpy posts(&cloud, &CloudSettingsInternal::synchronizeSettings);
        cloud.applyIncomingSettings(true, body);
        QCOMPARE(Stored::now(), stored);
        // The state is announced exactly once per call, also for bodies that are empty or
        // rejected, since permission to synchronise does not depend on the body.
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.constFirst().constFirst().toBool(), true);
        QVERIFY(cloud.isSynchronized());
        // Settings that came from the service must not be posted back to it, otherwise each
        // delivery would cause another request.
        QCOMPARE(posts.count(), 0);
    }

    void disallowedSettingsAreNotRead()
    {
        CloudSettingsInternal cloud;
        QSignalSpy state(&cloud, &CloudSettingsInternal::syncStateChanged);
        cloud.applyIncomingSettings(true, QByteArray());
        cloud.applyIncomingSettings(true, QByteArray());
        // With permission refused the body is ignored although it is well formed; inversion would
        // otherwise be on in the store.
        cloud.applyIncomingSettings(false, QByteArray("{colorIsInverted:true}"));
        cloud.applyIncomingSettings(false, QByteArray());
        QCOMPARE(Stored::now(), defaults);
        QVERIFY(!cloud.isSynchronized());
        // Every call is announced, also when the state stays as it was.
        QCOMPARE(state.count(), 4);
        QList<bool> flags;
        for (const QList<QVariant>& arguments : qAsConst(state))
            flags.append(arguments.constFirst().toBool());
        QCOMPARE(flags, (QList<bool> { true, true, false, false }));
    }
};

LIRUNDA_TEST_MAIN(TestCloudSettings)
#include "tst_cloudsettings.moc"
