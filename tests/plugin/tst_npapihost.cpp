// The blank plug-in driven through every entry point by a host of our own:
// the module loaded with dlopen, a host function table whose answers each
// test chooses and whose calls it records, and the plug-in's table as a host
// would receive it. Each test gets a freshly loaded module.
#include "TestMain.h"

#include "plugin/BlankInstance.h"
#include "plugin/NpapiTypes.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstring>
#include <memory>

// --- Allocations of the module --------------------------------------------
// The module allocates from the C library; this executable's calloc and free
// come first in the lookup, so a test can make one allocation fail and see
// which records are released. Both pass everything on to the C library.
// Under AddressSanitizer, which owns these functions, the leak checker looks
// after released records instead, and no allocation can be made to fail.
#if defined(__SANITIZE_ADDRESS__)
#define WATCH_ALLOCATIONS 0
#else
// Defined in both cases because ordinary code uses it as a value too: with 0, stillHeld always
// agrees and allocationFailure is skipped.
#define WATCH_ALLOCATIONS 1
#endif

namespace {

// Armed by a test for a single failure; calloc clears it as it fails.
bool failNextCalloc = false;
// Governs recording only. A block once recorded is followed until it is freed, even after watching
// has stopped.
bool watchCallocs = false;
// Room for more blocks than any test here expects to be held. Further blocks would go unrecorded,
// so a test that makes more instances needs a larger number.
const int maxWatched = 8;
// A null slot is free. It is a plain array because it is used inside calloc and free, where a
// container that allocates would call back into them.
void* watched[maxWatched] = {};

// Whether just so many of the blocks allocated while watching are still
// held (always true where allocations cannot be watched).
bool stillHeld(int blocks)
{
    // Counts occupied slots, whoever allocated the blocks, and compares for equality: a leak and a
    // block released too early both fail.
    int live = 0;
    for (void* memory : watched)
        live += memory != nullptr;
    return !WATCH_ALLOCATIONS || live == blocks;
}

// Watches what the module allocates during one call of a test.
struct WatchAllocations
{
    // A scope object, so watching stops even when a failing QCOMPARE returns early. All callocs of
    // the process count meanwhile, so the scope should hold little besides the calls under test.
    WatchAllocations() { watchCallocs = true; }
    ~WatchAllocations() { watchCallocs = false; }
};

} // namespace

#if WATCH_ALLOCATIONS
// The C library's own entry points under its internal names. Looking the originals up with dlsym
// could itself call calloc and end up in the function below again.
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void __libc_free(void* memory);

// Stands in for the C library's function in the whole process, Qt and the test framework included,
// so it has to behave normally unless a test asks otherwise.
extern "C" void* calloc(size_t count, size_t size)
{
    if (failNextCalloc) {
        // Cleared before returning, so exactly one allocation fails and the next attempt can
        // succeed.
        failNextCalloc = false;
        return nullptr;
    }
    void* memory = __libc_calloc(count, size);
    if (watchCallocs && memory) {
        // Takes the first free slot by reference, since the slot itself is to be written.
        for (void*& slot : watched) {
            if (!slot) {
                slot = memory;
                break;
            }
        }
    }
    return memory;
}

// Runs for all releases, watched or not, because a block recorded earlier may be freed long after
// watching ended.
extern "C" void free(void* memory)
{
    // The slot is cleared before the memory is released; afterwards the same address may be handed
    // out again and would look like the old block still held.
    for (void*& slot : watched) {
        if (memory && slot == memory)
            slot = nullptr;
    }
    __libc_free(memory);
}
#endif

// --- The host ----------------------------------------------------------------
namespace {

// Error and value are independent, so a host can fail and still leave a yes in the variable.
struct Answer
{
    NPError error;
    int value;
    // Some hosts write a whole int where an NPBool is asked for.
    bool asInt = false;
};

// What the host answers and what it was asked, for the one host of a test.
struct HostScript
{
    // Keyed by the variable's number; init empties the whole script before each test.
    QMap<int, Answer> answers; // NPN_GetValue; unknown variables fail
    QMap<int, int> settings;   // NPN_SetValue results; default success
    // Entries such as "get 2001" or "set 1000=1", in the order the calls came, so tests can
    // compare the sequence and not just the set of calls.
    QStringList calls;
};

// Global because the host functions below are plain function pointers and the tests have nowhere
// to pass a context of their own.
HostScript script;

NPError hostGetValue(NPP, NPNVariable variable, void* value)
{
    script.calls << QStringLiteral("get %1").arg(int(variable));
    // The default for an unknown variable is an error together with the value 1. A module that
    // looked at the value and ignored the error would take it for a yes.
    const Answer answer = script.answers.value(int(variable), Answer { NPERR_GENERIC_ERROR, 1 });
    // A failing host may still have written something: it must not count.
    if (answer.asInt)
        *static_cast<int*>(value) = answer.value;
    else
        *static_cast<NPBool*>(value) = NPBool(answer.value);
    return answer.error;
}

NPError hostSetValue(NPP, NPPVariable variable, void* value)
{
    // For these variables the value travels in the pointer itself and is not pointed to: choosing
    // model 1 logs "set 1000=1", and a false arrives as a null pointer and logs "set 3=0".
    script.calls << QStringLiteral("set %1=%2").arg(int(variable)).arg(reinterpret_cast<intptr_t>(value));
    // Variables without an entry succeed, so a test lists only the settings it wants refused.
    return NPError(script.settings.value(int(variable), NPERR_NO_ERROR));
}

Answer yes()
{
    return { NPERR_NO_ERROR, 1 };
}

Answer no()
{
    return { NPERR_NO_ERROR, 0 };
}

// Turns an answer into one written as a whole int, for example inAnInt(yes()), which stores four
// bytes holding 1 instead of a single byte.
Answer inAnInt(Answer answer)
{
    answer.asInt = true;
    return answer;
}

// The host's plug-in table as a newer host has it: room after the members
// the module knows, which must stay as the host left them.
struct HostPluginTable
{
    // First in the struct, so its address is the one the module gets, while the size field
    // announces the larger whole.
    NPPluginFuncs known;
    void* later[6];
};

// Memory the module must leave alone is filled with marks first.
const unsigned char mark = 0x5a;

void fillWithMarks(void* memory, size_t bytes)
{
    std::memset(memory, mark, bytes);
}

bool isMarked(const void* memory, size_t bytes)
{
    const auto* byte = static_cast<const unsigned char*>(memory);
    for (size_t i = 0; i < bytes; ++i) {
        if (byte[i] != mark)
            return false;
    }
    return true;
}

// Takes the member by reference, so an array keeps its full size: for char value[32] all 32 bytes
// are looked at, not the size of a pointer.
template <typename T>
bool isMarked(const T& member)
{
    return isMarked(&member, sizeof(member));
}

using HostAnswers = QMap<int, Answer>;
using HostResults = QMap<int, int>;

} // namespace

// The aliases are needed because the comma in QMap<int, Answer> would split the macro's argument
// in two.
Q_DECLARE_METATYPE(HostAnswers)
Q_DECLARE_METATYPE(HostResults)

class TestNpapiHost : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs init and cleanup around each test function, and around each data row of it, so
    // even two rows of one test do not share a module.
    void init();
    void cleanup();

    void entryPointsFillTheirTable_data();
    void entryPointsFillTheirTable();
    void tablesAreChecked_data();
    void tablesAreChecked();
    void registration();

    void negotiation_data();
    void negotiation();
    void allocationFailure();
    void instanceCallsNeedTheirInstance_data();
    void instanceCallsNeedTheirInstance();

    void windowIsCopied_data();
    void windowIsCopied();
    void everyStreamAsFileOnly_data();
    void everyStreamAsFileOnly();
    void noDrawingNoEventsNoValues_data();
    void noDrawingNoEventsNoValues();
    void instancesKeepSeparateRecords();
    void secondNewOnALiveInstanceIsRefused();
    void pluginDataOfOthersIsLeftAlone_data();
    void pluginDataOfOthersIsLeftAlone();
    void shutdownForgetsTheHost();

private:
    // Looks an exported function up by name in the currently loaded module. The address is good
    // until cleanup unloads it, so results must not be kept from one test to the next.
    template <typename T>
    T entry(const char* name)
    {
        void* symbol = m_module ? ::dlsym(m_module, name) : nullptr;
        // Ends the program instead of failing one test: callers call the result at once, and a
        // null pointer would crash without saying which name was missing.
        if (!symbol)
            qFatal("the module exports no %s", name);
        return reinterpret_cast<T>(symbol);
    }
    void setUpHostTable();
    // NP_Initialize (and on Unix the table) with the scripted host.
    bool initializeModule();
    NPError newInstance(NPP instance);
    // A module started for a host of both Mac models, and one instance.
    bool startInstance(NPP instance);

    // Null when loading failed; both entry and cleanup check for that.
    void* m_module = nullptr;
    // A member, so that it stays in place for as long as the module may keep a pointer to it.
    NPNetscapeFuncs m_hostTable {};
    HostPluginTable m_pluginTable {};
};

void TestNpapiHost::init()
{
    script = HostScript();
    // Slots left over from a test that failed halfway would otherwise count as held blocks in this
    // one.
    std::memset(watched, 0, sizeof(watched));
    // A fresh module each time: no host table left from an earlier test.
    m_module = ::dlopen(LIRUNDA_BLANK_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    // A check that fails in init keeps the test function from running, so the tests need not check
    // the module again.
    QVERIFY2(m_module, ::dlerror());

    setUpHostTable();
}

// Separate from init because the shutdown test overwrites the table and then needs a valid one
// again.
void TestNpapiHost::setUpHostTable()
{
    // All functions other than the two set below stay null, so a module that used any other host
    // function would crash the test and not go unnoticed.
    std::memset(&m_hostTable, 0, sizeof(m_hostTable));
    // The module judges by this size which members exist; tablesAreChecked shrinks it to get a
    // refusal.
    m_hostTable.size = sizeof(NPNetscapeFuncs);
    m_hostTable.version = 27;
    m_hostTable.getvalue = hostGetValue;
    m_hostTable.setvalue = hostSetValue;
}

void TestNpapiHost::cleanup()
{
    if (m_module)
        ::dlclose(m_module);
    m_module = nullptr;
    // With RTLD_NOLOAD a handle comes back only if the module is still in memory. That lookup adds
    // a reference of its own, which the next dlclose gives back.
    void* left = ::dlopen(LIRUNDA_BLANK_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    if (left)
        ::dlclose(left);
    QVERIFY2(!left, "the module stayed loaded: the next test would not start afresh");
    // Disarms a failure that no allocation has used up, so it cannot strike in the next test.
    failNextCalloc = false;
}

bool TestNpapiHost::initializeModule()
{
    // Marks first, size second: the size must be readable for the module, and whatever it does not
    // write keeps its marks. The size covers the later members too, as with a newer host.
    fillWithMarks(&m_pluginTable, sizeof(m_pluginTable));
    m_pluginTable.known.size = sizeof(m_pluginTable);
#if NP_UNIX_FORM
    // In the Unix form one call hands over both tables. The other form needs two calls, and &&
    // keeps the second from running after a refusal.
    return entry<NP_InitializeFuncPtr>("NP_Initialize")(&m_hostTable, &m_pluginTable.known) == NPERR_NO_ERROR;
#else
    return entry<NP_InitializeFuncPtr>("NP_Initialize")(&m_hostTable) == NPERR_NO_ERROR
        && entry<NP_GetEntryPointsFuncPtr>("NP_GetEntryPoints")(&m_pluginTable.known) == NPERR_NO_ERROR;
#endif
}

NPError TestNpapiHost::newInstance(NPP instance)
{
    // An array and not a literal, because newp takes a non-const char pointer.
    char mimeType[] = "application/x-lirunda-blank";
    // Goes through the table the module filled, as a host would, so initializeModule must have
    // succeeded before.
    return m_pluginTable.known.newp(mimeType, instance, NP_EMBED, 0, nullptr, nullptr, nullptr);
}

bool TestNpapiHost::startInstance(NPP instance)
{
    if (!initializeModule())
        return false;
    // Set after initialising and before newp, which is the call that asks these questions.
    script.answers = { { NPNVsupportsCoreGraphicsBool, yes() }, { NPNVsupportsCocoaBool, yes() } };
    const bool made = newInstance(instance) == NPERR_NO_ERROR;
    // Forgets the negotiation, so a test can require an empty list and thereby prove that later
    // calls do not go back to the host.
    script.calls.clear();
    return made;
}

void TestNpapiHost::entryPointsFillTheirTable_data()
{
    QTest::addColumn<bool>("unixForm");
    QTest::newRow("from NP_GetEntryPoints") << false;
    // The Unix NP_Initialize fills the same table as NP_GetEntryPoints, so both ways go through
    // the same checks.
    if (NP_UNIX_FORM)
        QTest::newRow("from the Unix NP_Initialize") << true;
}

void TestNpapiHost::entryPointsFillTheirTable()
{
    QFETCH(bool, unixForm);
    fillWithMarks(&m_pluginTable, sizeof(m_pluginTable));
    // Larger than the table the module knows. The module must accept that, and the check below
    // wants the size it reports back to be its own.
    m_pluginTable.known.size = sizeof(m_pluginTable);
    if (unixForm) {
#if NP_UNIX_FORM
        QCOMPARE(entry<NP_InitializeFuncPtr>("NP_Initialize")(&m_hostTable, &m_pluginTable.known), NPError(NPERR_NO_ERROR));
#endif
    } else {
        // Called on a module that has not been initialised: filling the table must not depend on a
        // host.
        QCOMPARE(entry<NP_GetEntryPointsFuncPtr>("NP_GetEntryPoints")(&m_pluginTable.known), NPError(NPERR_NO_ERROR));
    }

    const NPPluginFuncs& table = m_pluginTable.known;
    QCOMPARE(int(table.version), 11);
    // The size comes back lowered from the host's larger one. With 8-byte pointers that is 48
    // bytes less, the six later members.
    QCOMPARE(size_t(table.size), sizeof(NPPluginFuncs));
    // The thirteen instance functions, which are exported by name as well.
    QCOMPARE(reinterpret_cast<void*>(table.newp), entry<void*>("NPP_New"));
    // Comparing addresses catches two functions of the same signature being swapped in the table,
    // which neither the compiler nor a null check would notice.
    QCOMPARE(reinterpret_cast<void*>(table.destroy), entry<void*>("NPP_Destroy"));
    QCOMPARE(reinterpret_cast<void*>(table.setwindow), entry<void*>("NPP_SetWindow"));
    QCOMPARE(reinterpret_cast<void*>(table.newstream), entry<void*>("NPP_NewStream"));
    QCOMPARE(reinterpret_cast<void*>(table.destroystream), entry<void*>("NPP_DestroyStream"));
    QCOMPARE(reinterpret_cast<void*>(table.asfile), entry<void*>("NPP_StreamAsFile"));
    QCOMPARE(reinterpret_cast<void*>(table.writeready), entry<void*>("NPP_WriteReady"));
    QCOMPARE(reinterpret_cast<void*>(table.write), entry<void*>("NPP_Write"));
    QCOMPARE(reinterpret_cast<void*>(table.print), entry<void*>("NPP_Print"));
    QCOMPARE(reinterpret_cast<void*>(table.event), entry<void*>("NPP_HandleEvent"));
    QCOMPARE(reinterpret_cast<void*>(table.urlnotify), entry<void*>("NPP_URLNotify"));
    QCOMPARE(reinterpret_cast<void*>(table.getvalue), entry<void*>("NPP_GetValue"));
    QCOMPARE(reinterpret_cast<void*>(table.setvalue), entry<void*>("NPP_SetValue"));
    // Everything else stays the host's.
    QVERIFY(isMarked(table.javaClass));
    // The module must stop at the end of the members it knows, however much room the size
    // promised.
    for (void* later : m_pluginTable.later)
        QVERIFY(isMarked(later));
    // In the NP_GetEntryPoints row nothing was initialised, so this also shows that shutting down
    // an idle module succeeds.
    QCOMPARE(entry<NP_ShutdownFuncPtr>("NP_Shutdown")(), NPError(NPERR_NO_ERROR));
}

void TestNpapiHost::tablesAreChecked_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("hostTableSize"); // 0: no host table at all
    QTest::addColumn<int>("pluginTableSize"); // 0: no plug-in table at all
    const int hostFull = int(sizeof(NPNetscapeFuncs));
    // The offset of setvalue as a size means a table that ends right before it, so one needed
    // function is missing and everything ahead of it is there.
    const int hostWithoutSetValue = int(offsetof(NPNetscapeFuncs, setvalue));
    const int pluginFull = int(sizeof(NPPluginFuncs));
    const int pluginWithoutSetValue = int(offsetof(NPPluginFuncs, setvalue));
    QTest::newRow("NP_GetEntryPoints without a table") << "NP_GetEntryPoints" << hostFull << 0;
    QTest::newRow("NP_GetEntryPoints into a table too small") << "NP_GetEntryPoints" << hostFull << pluginWithoutSetValue;
    QTest::newRow("NP_Initialize without a host table") << "NP_Initialize" << 0 << pluginFull;
    QTest::newRow("NP_Initialize with a host table that ends early") << "NP_Initialize" << hostWithoutSetValue << pluginFull;
    // Only the Unix form hands the plug-in table to NP_Initialize, so only there can it be refused
    // for that table.
    if (NP_UNIX_FORM) {
        QTest::newRow("Unix NP_Initialize without a plug-in table") << "NP_Initialize" << hostFull << 0;
        QTest::newRow("Unix NP_Initialize into a plug-in table too small")
            << "NP_Initialize" << hostFull << pluginWithoutSetValue;
    }
}

void TestNpapiHost::tablesAreChecked()
{
    QFETCH(QString, call);
    QFETCH(int, hostTableSize);
    QFETCH(int, pluginTableSize);

    // The size alone is cut down; the memory behind it is still the whole table. The refusal
    // therefore has to come from reading the size.
    m_hostTable.size = uint16_t(hostTableSize);
    NPNetscapeFuncs* hostTable = hostTableSize ? &m_hostTable : nullptr;
    fillWithMarks(&m_pluginTable, sizeof(m_pluginTable));
    // Written after the marks. If the size is 0 the module gets a null pointer and never sees this
    // field.
    m_pluginTable.known.size = uint16_t(pluginTableSize);
    NPPluginFuncs* pluginTable = pluginTableSize ? &m_pluginTable.known : nullptr;

    // Starts as success, the opposite of what is expected, so a row that made no call would fail.
    NPError result = NPERR_NO_ERROR;
    if (call == QLatin1String("NP_GetEntryPoints")) {
        result = entry<NP_GetEntryPointsFuncPtr>("NP_GetEntryPoints")(pluginTable);
    } else {
#if NP_UNIX_FORM
        result = entry<NP_InitializeFuncPtr>("NP_Initialize")(hostTable, pluginTable);
#else
        result = entry<NP_InitializeFuncPtr>("NP_Initialize")(hostTable);
#endif
    }
    QCOMPARE(result, NPError(NPERR_INVALID_FUNCTABLE_ERROR));
    // Nothing written into a table refused.
    QVERIFY(isMarked(m_pluginTable.known.newp));
    // A successful fill would have set the module's own size here, so the old value shows that the
    // table was not touched.
    QCOMPARE(m_pluginTable.known.size, uint16_t(pluginTableSize));

    // Without an accepted host table no instance can be negotiated.
    NPP_t instance {};
    // Fetched by name because the refused table holds marks and no functions.
    auto newp = entry<NPP_NewProcPtr>("NPP_New");
    QCOMPARE(newp(nullptr, &instance, NP_EMBED, 0, nullptr, nullptr, nullptr), NPError(NPERR_INVALID_FUNCTABLE_ERROR));
    QVERIFY(!instance.pdata);
    // The refused host table has working functions in it; an empty list shows that the module did
    // not keep it and ask anyway.
    QVERIFY(script.calls.isEmpty());
}

void TestNpapiHost::registration()
{
    // What a Unix host reads before it makes any instance.
    const QString types = QString::fromUtf8(entry<NP_GetMIMEDescriptionFuncPtr>("NP_GetMIMEDescription")());
    // Entries are separated by semicolons and have three parts joined by colons, the first being
    // the type. split keeps empty parts, so an empty middle part still counts towards the three.
    const QStringList first = types.section(QLatin1Char(';'), 0, 0).split(QLatin1Char(':'));
    QCOMPARE(first.size(), 3);
    QVERIFY2(first.at(0).contains(QLatin1Char('/')), qPrintable(types));

    // All of this runs without NP_Initialize and with a null first argument, because these
    // questions come before there is any instance.
    auto getValue = entry<NP_GetValueFuncPtr>("NP_GetValue");
    for (NPPVariable variable : { NPPVpluginNameString, NPPVpluginDescriptionString }) {
        const char* text = nullptr;
        QCOMPARE(getValue(nullptr, variable, &text), NPError(NPERR_NO_ERROR));
        QVERIFY(text && *text);
        // A null place for the answer is an error the module has to notice before writing.
        QCOMPARE(getValue(nullptr, variable, nullptr), NPError(NPERR_INVALID_PARAM));
    }
    // Holds a known address, so the last check can tell that a refused question wrote nothing.
    void* other = &m_hostTable;
    QCOMPARE(getValue(nullptr, NPPVpluginWindowBool, &other), NPError(NPERR_INVALID_PARAM));
    QCOMPARE(other, static_cast<void*>(&m_hostTable));
}

void TestNpapiHost::negotiation_data()
{
    QTest::addColumn<HostAnswers>("answers");
    QTest::addColumn<HostResults>("settings");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("calls");

    const int coreGraphics = NPNVsupportsCoreGraphicsBool;
    const int cocoa = NPNVsupportsCocoaBool;
    const int windowless = NPNVSupportsWindowless;
    // The full dialogue with a Mac host: ask for CoreGraphics (2001), set the drawing model (1000)
    // to 1, ask for Cocoa (3001), set the event model (1001) to 1. The refusal rows below are this
    // list cut short.
    const QStringList macModels { "get 2001", "set 1000=1", "get 3001", "set 1001=1" };
    // Carries the value 1, so in the rows using it only the error code can turn the answer into a
    // no.
    const Answer failing { NPERR_GENERIC_ERROR, 1 };

    QTest::newRow("CoreGraphics and Cocoa: both models chosen")
        << HostAnswers { { coreGraphics, yes() }, { cocoa, yes() } } << HostResults {}
        << int(NPERR_NO_ERROR) << macModels;
    // Both settings fail and the instance is still made. This differs from the windowless setting
    // on Unix, whose failure refuses the instance.
    QTest::newRow("the host's answers to the chosen models are not needed")
        << HostAnswers { { coreGraphics, yes() }, { cocoa, yes() } }
        << HostResults { { NPPVpluginDrawingModel, NPERR_GENERIC_ERROR }, { NPPVpluginEventModel, NPERR_GENERIC_ERROR } }
        << int(NPERR_NO_ERROR) << macModels;
    QTest::newRow("answers written as whole ints: both models chosen")
        << HostAnswers { { coreGraphics, inAnInt(yes()) }, { cocoa, inAnInt(yes()) } } << HostResults {}
        << int(NPERR_NO_ERROR) << macModels;
    // Any bit of the int, not only its lowest byte, says yes.
    QTest::newRow("a yes written as a whole int of 256: both models chosen")
        << HostAnswers { { coreGraphics, inAnInt({ NPERR_NO_ERROR, 256 }) }, { cocoa, inAnInt({ NPERR_NO_ERROR, 256 }) } }
        << HostResults {} << int(NPERR_NO_ERROR) << macModels;
    // The first answer is yes, so the refusal can come only from the second one being read
    // correctly as an int of 0.
    QTest::newRow("a no written as a whole int counts as no")
        << HostAnswers { { coreGraphics, inAnInt(yes()) }, { cocoa, inAnInt(no()) } } << HostResults {}
        << int(NPERR_INCOMPATIBLE_VERSION_ERROR) << QStringList { "get 2001", "set 1000=1", "get 3001" };
    // The models are negotiated one after the other, so the host has already been told the drawing
    // model when the refusal comes. There is no third call to take it back.
    QTest::newRow("CoreGraphics without Cocoa: drawing model set, then refused")
        << HostAnswers { { coreGraphics, yes() }, { cocoa, no() } } << HostResults {}
        << int(NPERR_INCOMPATIBLE_VERSION_ERROR) << QStringList { "get 2001", "set 1000=1", "get 3001" };
    QTest::newRow("a failing Cocoa question counts as no")
        << HostAnswers { { coreGraphics, yes() }, { cocoa, failing } } << HostResults {}
        << int(NPERR_INCOMPATIBLE_VERSION_ERROR) << QStringList { "get 2001", "set 1000=1", "get 3001" };

    // A Mac host without CoreGraphics is never asked for Cocoa.
    QStringList withoutCoreGraphics { "get 2001" };
    // The Unix form has one more way left and asks for windowless support (17) before it gives up.
    if (NP_UNIX_FORM)
        withoutCoreGraphics << "get 17";
    // Cocoa is answered yes here on purpose: asking for it would show up in the calls, and it must
    // not rescue the instance.
    QTest::newRow("no CoreGraphics: refused before Cocoa is asked")
        << HostAnswers { { coreGraphics, no() }, { cocoa, yes() } } << HostResults {}
        << int(NPERR_INCOMPATIBLE_VERSION_ERROR) << withoutCoreGraphics;
    QTest::newRow("a failing CoreGraphics question counts as no")
        << HostAnswers { { coreGraphics, failing }, { cocoa, yes() } } << HostResults {}
        << int(NPERR_INCOMPATIBLE_VERSION_ERROR) << withoutCoreGraphics;

    // These rows leave CoreGraphics out, so the host's default answer, an error, leads the module
    // on to the windowless question.
    if (NP_UNIX_FORM) {
        // A Unix host offers neither Mac model but its windowless one.
        QTest::newRow("Unix host: windowless instance")
            << HostAnswers { { windowless, yes() } } << HostResults {} << int(NPERR_NO_ERROR)
            << QStringList { "get 2001", "get 17", "set 3=0" };
        QTest::newRow("Unix host answering in a whole int: windowless instance")
            << HostAnswers { { windowless, inAnInt(yes()) } } << HostResults {} << int(NPERR_NO_ERROR)
            << QStringList { "get 2001", "get 17", "set 3=0" };
        QTest::newRow("Unix host answering 256 in a whole int: windowless instance")
            << HostAnswers { { windowless, inAnInt({ NPERR_NO_ERROR, 256 }) } } << HostResults {} << int(NPERR_NO_ERROR)
            << QStringList { "get 2001", "get 17", "set 3=0" };
        // After a no the module must not set the windowless mode at all, so there is no "set 3=0"
        // in the list.
        QTest::newRow("Unix host without windowless instances: refused")
            << HostAnswers { { windowless, no() } } << HostResults {}
            << int(NPERR_INCOMPATIBLE_VERSION_ERROR) << QStringList { "get 2001", "get 17" };
        // The calls are the same as for success; the host's refusal of the setting alone makes the
        // difference.
        QTest::newRow("Unix host refusing the windowless model: refused")
            << HostAnswers { { windowless, yes() } } << HostResults { { NPPVpluginWindowBool, NPERR_GENERIC_ERROR } }
            << int(NPERR_INCOMPATIBLE_VERSION_ERROR) << QStringList { "get 2001", "get 17", "set 3=0" };
    }
}

void TestNpapiHost::negotiation()
{
    QFETCH(HostAnswers, answers);
    QFETCH(HostResults, settings);
    QFETCH(int, result);
    QFETCH(QStringList, calls);

    // Done before the script gets its answers. Whatever initialising asked would stay in the list
    // and break the comparison below, so the whole dialogue has to happen in newp.
    QVERIFY(initializeModule());
    script.answers = answers;
    script.settings = settings;

    NPP_t instance {};
    {
        // The scope covers just the creation, so the count below is about the record and not about
        // other work of the test.
        WatchAllocations watch;
        QCOMPARE(int(newInstance(&instance)), result);
    }
    QCOMPARE(script.calls, calls);

    if (result == NPERR_NO_ERROR) {
        auto* record = static_cast<BlankInstance*>(instance.pdata);
        QVERIFY(record);
        // The record points back to the host's own instance, which ties it to that instance and no
        // other.
        QCOMPARE(record->instance, &instance);
        // One block for an instance: more would be a leak from the negotiation, none would mean
        // the record does not come from calloc.
        QVERIFY(stillHeld(1));
        QCOMPARE(m_pluginTable.known.destroy(&instance, nullptr), NPError(NPERR_NO_ERROR));
    } else {
        // A refused instance leaves nothing attached and nothing allocated.
        QVERIFY(!instance.pdata);
        // A host that ends the refused instance all the same does no harm.
        QCOMPARE(m_pluginTable.known.destroy(&instance, nullptr), NPError(NPERR_NO_ERROR));
    }
    // Holds for both branches: released by destroy after a success, and by newp itself after a
    // refusal.
    QVERIFY(stillHeld(0));
}

void TestNpapiHost::allocationFailure()
{
    if (!WATCH_ALLOCATIONS)
        QSKIP("no allocation can be made to fail under AddressSanitizer");
    // Must come before the failure is armed, or something allocated while initialising could use
    // it up.
    QVERIFY(initializeModule());
    script.answers = { { NPNVsupportsCoreGraphicsBool, yes() }, { NPNVsupportsCocoaBool, yes() } };
    NPP_t instance {};
    // Armed right before the call, since the next calloc of the whole process takes the failure.
    failNextCalloc = true;
    QCOMPARE(newInstance(&instance), NPError(NPERR_OUT_OF_MEMORY_ERROR));
    // A cleared switch proves that the failure was really used, so the error above is not from
    // some other cause.
    QVERIFY(!failNextCalloc);
    QVERIFY(!instance.pdata);
    // The record is allocated before the host is asked anything, so without memory the host is
    // left with no half-chosen model.
    QVERIFY(script.calls.isEmpty());

    // The next attempt, with memory, succeeds.
    QCOMPARE(newInstance(&instance), NPError(NPERR_NO_ERROR));
    QVERIFY(instance.pdata);
    QCOMPARE(m_pluginTable.known.destroy(&instance, nullptr), NPError(NPERR_NO_ERROR));
}

void TestNpapiHost::instanceCallsNeedTheirInstance_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("nullInstance"); // else an instance the module never made
    QTest::addColumn<int>("result");
    // Builds each case twice, except for two calls. For NPP_New an unknown instance is the normal
    // case, and NPP_Destroy on one without plug-in data succeeds, as the negotiation test shows.
    for (bool nullInstance : { true, false }) {
        const char* which = nullInstance ? "no instance" : "an instance never made";
        if (nullInstance) {
            QTest::addRow("NPP_New: %s", which) << "new" << true << int(NPERR_INVALID_INSTANCE_ERROR);
            QTest::addRow("NPP_Destroy: %s", which) << "destroy" << true << int(NPERR_INVALID_INSTANCE_ERROR);
        }
        QTest::addRow("NPP_SetWindow: %s", which) << "setwindow" << nullInstance << int(NPERR_INVALID_INSTANCE_ERROR);
        QTest::addRow("NPP_NewStream: %s", which) << "newstream" << nullInstance << int(NPERR_INVALID_INSTANCE_ERROR);
        QTest::addRow("NPP_DestroyStream: %s", which) << "destroystream" << nullInstance << int(NPERR_INVALID_INSTANCE_ERROR);
        // The value calls answer with the generic error and not with the invalid instance error.
        // They give the same answer for a live instance, so a host learns nothing more here.
        QTest::addRow("NPP_GetValue: %s", which) << "getvalue" << nullInstance << int(NPERR_GENERIC_ERROR);
        QTest::addRow("NPP_SetValue: %s", which) << "setvalue" << nullInstance << int(NPERR_GENERIC_ERROR);
    }
}

void TestNpapiHost::instanceCallsNeedTheirInstance()
{
    QFETCH(QString, call);
    QFETCH(bool, nullInstance);
    QFETCH(int, result);

    QVERIFY(initializeModule());
    script.answers = { { NPNVsupportsCoreGraphicsBool, yes() }, { NPNVsupportsCocoaBool, yes() } };
    // Zeroed, so it carries no plug-in data; pluginDataOfOthersIsLeftAlone covers strangers that
    // do.
    NPP_t stranger {};
    NPP instance = nullInstance ? nullptr : &stranger;
    const NPPluginFuncs& table = m_pluginTable.known;
    NPWindow window {};
    NPStream stream {};
    uint16_t streamType = NP_NORMAL;
    // A known address, to see afterwards that a refused getvalue did not write through the
    // pointer.
    void* value = &window;

    NPError answer = NPERR_NO_ERROR;
    if (call == QLatin1String("new"))
        answer = newInstance(instance);
    else if (call == QLatin1String("destroy"))
        answer = table.destroy(instance, nullptr);
    else if (call == QLatin1String("setwindow"))
        answer = table.setwindow(instance, &window);
    else if (call == QLatin1String("newstream"))
        answer = table.newstream(instance, nullptr, &stream, 0, &streamType);
    else if (call == QLatin1String("destroystream"))
        answer = table.destroystream(instance, &stream, NPRES_DONE);
    else if (call == QLatin1String("getvalue"))
        answer = table.getvalue(instance, NPPVpluginNameString, &value);
    else if (call == QLatin1String("setvalue"))
        answer = table.setvalue(instance, NPNVprivateModeBool, &value);
    QCOMPARE(int(answer), result);
    // NP_NORMAL is what went in; a refused NPP_NewStream must not already have switched the type.
    QCOMPARE(streamType, uint16_t(NP_NORMAL));
    QCOMPARE(value, static_cast<void*>(&window));
    QVERIFY(!stranger.pdata);
    QVERIFY(script.calls.isEmpty());

    // The calls that answer nothing take no pointer at all.
    table.asfile(instance, nullptr, nullptr);
    QCOMPARE(table.writeready(instance, nullptr), 0);
    // Announces 16 bytes at a null address: taking none of them is the right answer, and reading
    // them would crash.
    QCOMPARE(table.write(instance, nullptr, 0, 16, nullptr), 0);
    table.print(instance, nullptr);
    QCOMPARE(table.event(instance, nullptr), int16_t(0));
    table.urlnotify(instance, nullptr, NPRES_DONE, nullptr);
}

void TestNpapiHost::windowIsCopied_data()
{
    QTest::addColumn<bool>("macModels");
    QTest::newRow("a host of the Mac models: its shorter window") << true;
    if (NP_UNIX_FORM)
        QTest::newRow("a windowless Unix host: the whole window") << false;
}

// Sends one window to a new instance and checks the copy in its record. How many bytes the module
// may read depends on the model negotiated when the instance was made, so each row negotiates
// first.
void TestNpapiHost::windowIsCopied()
{
    QFETCH(bool, macModels);
    NPP_t instance {};
    if (macModels) {
        QVERIFY(startInstance(&instance));
    } else {
        QVERIFY(initializeModule());
        // CoreGraphics is not in the answers and therefore fails, which leads the module to the
        // windowless model and to the full window structure.
        script.answers = { { NPNVSupportsWindowless, yes() } };
        QCOMPARE(newInstance(&instance), NPError(NPERR_NO_ERROR));
    }
    auto* record = static_cast<BlankInstance*>(instance.pdata);
    NPWindow zero;
    // memset and not an initialiser, because memcmp also looks at padding bytes, which an
    // initialiser need not clear.
    std::memset(&zero, 0, sizeof(zero));
    // Before the first NPP_SetWindow the record holds zeros throughout, so no leftover memory can
    // be taken for a window.
    QCOMPARE(std::memcmp(&record->window, &zero, sizeof(NPWindow)), 0);

    // Each window in memory of just its own size, as the host has it.
    NPWindow expected;
    std::memset(&expected, 0, sizeof(expected));
    // Any address the test knows will do, since it is only stored and compared.
    expected.window = &instance;
    expected.x = 10;
    expected.y = -20;
    expected.width = 300;
    expected.height = 200;
    expected.clipRect = { 1, 2, 199, 299 };
    expected.type = NPWindowTypeDrawable;
    NPError result = NPERR_GENERIC_ERROR;
    if (macModels) {
        // Allocated at exactly the size of the shorter structure. If the module copied a whole
        // NPWindow it would read past this block, which AddressSanitizer reports.
        std::unique_ptr<NPMacWindow> window(new NPMacWindow);
        std::memset(window.get(), 0, sizeof(NPMacWindow));
        window->window = expected.window;
        window->x = expected.x;
        window->y = expected.y;
        window->width = expected.width;
        window->height = expected.height;
        window->clipRect = expected.clipRect;
        window->type = expected.type;
        // The cast is what such a host does in effect: the call's type says NPWindow while the
        // memory is the shorter one.
        result = m_pluginTable.known.setwindow(&instance, reinterpret_cast<NPWindow*>(window.get()));
    } else {
        std::unique_ptr<NPWindow> window(new NPWindow(expected));
        result = m_pluginTable.known.setwindow(&instance, window.get());
    }
    QCOMPARE(result, NPError(NPERR_NO_ERROR));
    // Compared field by field and not as one block, since the two structures are not equally long.
    QCOMPARE(record->window.window, expected.window);
    QCOMPARE(record->window.x, expected.x);
    QCOMPARE(record->window.y, expected.y);
    QCOMPARE(record->window.width, expected.width);
    QCOMPARE(record->window.height, expected.height);
    QCOMPARE(std::memcmp(&record->window.clipRect, &expected.clipRect, sizeof(NPRect)), 0);
    QCOMPARE(int(record->window.type), int(expected.type));
#if NP_UNIX_FORM
    // Null is right in both rows: the whole window carries null here, and after the shorter one
    // the record must keep its initial zero and not whatever lay behind the host's structure.
    QCOMPARE(record->window.ws_info, static_cast<void*>(nullptr));
#endif

    // No window changes nothing.
    const BlankInstance before = *record;
    // A null window is answered with success, and the last known window stays in the record
    // instead of being cleared.
    QCOMPARE(m_pluginTable.known.setwindow(&instance, nullptr), NPError(NPERR_NO_ERROR));
    QCOMPARE(std::memcmp(&record->window, &before.window, sizeof(NPWindow)), 0);
    QCOMPARE(m_pluginTable.known.destroy(&instance, nullptr), NPError(NPERR_NO_ERROR));
}

void TestNpapiHost::everyStreamAsFileOnly_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("seekable");
    QTest::addColumn<int>("reason");
    QTest::newRow("the plug-in's own type") << QByteArray("application/x-lirunda-blank") << false << int(NPRES_DONE);
    QTest::newRow("any other type, seekable") << QByteArray("application/pdf") << true << int(NPRES_DONE);
    // A null array, which the test passes on as a null type pointer; an empty string would be a
    // different case.
    QTest::newRow("no type, network error") << QByteArray() << false << int(NPRES_NETWORK_ERR);
    QTest::newRow("stream broken off by the user") << QByteArray("text/html") << true << int(NPRES_USER_BREAK);
}

// Takes a stream through its whole life in the host's order: new stream, offered bytes, file, end.
// The module must ask for a file, take none of the bytes and keep nothing of the stream.
void TestNpapiHost::everyStreamAsFileOnly()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, seekable);
    QFETCH(int, reason);

    NPP_t instance {};
    QVERIFY(startInstance(&instance));
    const NPPluginFuncs& table = m_pluginTable.known;

    char url[] = "http://127.0.0.1/content";
    NPStream stream {};
    stream.url = url;
    stream.end = 1000;
    uint16_t streamType = NP_NORMAL;
    // The null check is needed because data() of a null QByteArray is a valid pointer to an empty
    // string, not a null pointer.
    QCOMPARE(table.newstream(&instance, type.isNull() ? nullptr : type.data(), &stream, NPBool(seekable), &streamType),
             NPError(NPERR_NO_ERROR));
    // It went in as NP_NORMAL, so the module has written the answer itself, whatever the type and
    // whether seekable or not.
    QCOMPARE(streamType, uint16_t(NP_ASFILEONLY));
    // Without a place for the stream type the module could not ask for a file, so it refuses the
    // stream and writes nothing through the null pointer.
    QCOMPARE(table.newstream(&instance, type.data(), &stream, NPBool(seekable), nullptr), NPError(NPERR_INVALID_PARAM));

    // Offered bytes are not taken, the file is not read.
    char bytes[16] = "not taken";
    QCOMPARE(table.writeready(&instance, &stream), 0);
    // Bytes are offered even though writeready said 0. The answer has to be 0 again, not a
    // negative number, which NPAPI treats as an error that ends the stream.
    QCOMPARE(table.write(&instance, &stream, 0, int32_t(sizeof(bytes)), bytes), 0);
    table.asfile(&instance, &stream, "/nonexistent/lirunda-blank-stream");
    QCOMPARE(table.destroystream(&instance, &stream, NPReason(reason)), NPError(NPERR_NO_ERROR));
    // The stream is the host's: nothing of it was changed or kept.
    QCOMPARE(stream.pdata, static_cast<void*>(nullptr));
    QCOMPARE(stream.url, static_cast<const char*>(url));
    // Streams are handled without a single question or setting to the host.
    QVERIFY(script.calls.isEmpty());
    QCOMPARE(table.destroy(&instance, nullptr), NPError(NPERR_NO_ERROR));
}

void TestNpapiHost::noDrawingNoEventsNoValues_data()
{
    QTest::addColumn<int>("variable");
    // Name and description are answered by NP_GetValue, but the instance's own getvalue refuses
    // even these.
    QTest::newRow("name") << int(NPPVpluginNameString);
    QTest::newRow("description") << int(NPPVpluginDescriptionString);
    QTest::newRow("windowed or not") << int(NPPVpluginWindowBool);
    QTest::newRow("transparent or not") << int(NPPVpluginTransparentBool);
    QTest::newRow("XEmbed wanted") << int(NPPVpluginNeedsXEmbed);
    QTest::newRow("scriptable object") << int(NPPVpluginScriptableNPObject);
    QTest::newRow("drawing model") << int(NPPVpluginDrawingModel);
}

void TestNpapiHost::noDrawingNoEventsNoValues()
{
    QFETCH(int, variable);
    NPP_t instance {};
    QVERIFY(startInstance(&instance));
    const NPPluginFuncs& table = m_pluginTable.known;

    // Larger than any answer asked for here and filled with marks, so a write of any size would be
    // seen.
    char value[32];
    fillWithMarks(value, sizeof(value));
    QCOMPARE(table.getvalue(&instance, NPPVariable(variable), value), NPError(NPERR_GENERIC_ERROR));
    QVERIFY(isMarked(value));
    QCOMPARE(table.setvalue(&instance, NPNVprivateModeBool, value), NPError(NPERR_GENERIC_ERROR));

    // A zeroed block with room for an event structure, so a module that looked into it would find
    // memory and not crash; the answer 0 says the event was not handled.
    char event[96] = {};
    QCOMPARE(table.event(&instance, event), int16_t(0));
    table.print(&instance, nullptr);
    table.urlnotify(&instance, "http://127.0.0.1/done", NPRES_DONE, nullptr);
    QVERIFY(script.calls.isEmpty());
    QCOMPARE(table.destroy(&instance, nullptr), NPError(NPERR_NO_ERROR));
}

void TestNpapiHost::instancesKeepSeparateRecords()
{
    QVERIFY(initializeModule());
    script.answers = { { NPNVsupportsCoreGraphicsBool, yes() }, { NPNVsupportsCocoaBool, yes() } };
    const NPPluginFuncs& table = m_pluginTable.known;
    NPP_t first {};
    NPP_t second {};
    {
        WatchAllocations watch;
        QCOMPARE(newInstance(&first), NPError(NPERR_NO_ERROR));
        // Made while the first is still alive, so that a module with room for one record only
        // would reuse or overwrite it.
        QCOMPARE(newInstance(&second), NPError(NPERR_NO_ERROR));
    }
    QVERIFY(first.pdata && second.pdata && first.pdata != second.pdata);
    QVERIFY(stillHeld(2));

    NPWindow window {};
    // Given to the second instance before the first is destroyed. Finding 640 afterwards shows
    // that the destruction released the right record.
    window.width = 640;
    QCOMPARE(table.setwindow(&second, &window), NPError(NPERR_NO_ERROR));

    // A recognisable address that is never followed; the module must leave the variable as it is.
    NPSavedData* saved = reinterpret_cast<NPSavedData*>(&window);
    QCOMPARE(table.destroy(&first, &saved), NPError(NPERR_NO_ERROR));
    QCOMPARE(saved, reinterpret_cast<NPSavedData*>(&window)); // no saved data handed back
    QVERIFY(!first.pdata);
    // Exactly one of the two blocks is gone.
    QVERIFY(stillHeld(1));
    auto* record = static_cast<BlankInstance*>(second.pdata);
    QCOMPARE(record->instance, &second);
    QCOMPARE(record->window.width, 640u);

    QCOMPARE(table.destroy(&second, nullptr), NPError(NPERR_NO_ERROR));
    QVERIFY(stillHeld(0));
}

// A second NPP_New on the same instance must be refused before it allocates or asks anything, with
// the first record still attached.
void TestNpapiHost::secondNewOnALiveInstanceIsRefused()
{
    NPP_t instance {};
    {
        WatchAllocations watch;
        QVERIFY(startInstance(&instance));
        // Remembered so that the check below can tell the old record from a new one put in its
        // place.
        void* record = instance.pdata;
        // A host that makes the same instance twice would orphan its record.
        QCOMPARE(newInstance(&instance), NPError(NPERR_INVALID_INSTANCE_ERROR));
        QCOMPARE(instance.pdata, record);
        // startInstance has emptied the list, so this covers the refused attempt alone.
        QVERIFY(script.calls.isEmpty());
    }
    // One block: the refused attempt has neither allocated a second record nor released the first.
    QVERIFY(stillHeld(1));
    QCOMPARE(m_pluginTable.known.destroy(&instance, nullptr), NPError(NPERR_NO_ERROR));
    QVERIFY(stillHeld(0));
}

void TestNpapiHost::pluginDataOfOthersIsLeftAlone_data()
{
    QTest::addColumn<bool>("othersRecord"); // else memory of the host's own
    QTest::newRow("the host's own data") << false;
    QTest::newRow("the record of another instance") << true;
}

// Hands the module an instance it did not make, with non-null plug-in data. A null check is not
// enough to tell such a stranger, so the module must recognise its own instances without relying
// on what pdata points to.
void TestNpapiHost::pluginDataOfOthersIsLeftAlone()
{
    QFETCH(bool, othersRecord);
    NPP_t other {};
    QVERIFY(startInstance(&other));
    auto* othersData = static_cast<BlankInstance*>(other.pdata);
    // A copy of the bytes from before, to show later that no field of the other record has
    // changed.
    BlankInstance othersBefore = *othersData;
    // Aligned and larger than a record, so a module that wrongly took it for one would write
    // within these bounds and be caught by the marks.
    alignas(BlankInstance) unsigned char hostData[sizeof(BlankInstance) + 64];
    fillWithMarks(hostData, sizeof(hostData));

    // An instance the module never made, carrying plug-in data all the same.
    NPP_t stranger {};
    // In the second case pdata is a genuine record, but one that belongs to other. Looking for a
    // known record is therefore not enough; the instance has to match as well.
    stranger.pdata = othersRecord ? static_cast<void*>(othersData) : static_cast<void*>(hostData);
    void* const given = stranger.pdata;
    const NPPluginFuncs& table = m_pluginTable.known;
    NPWindow window {};
    // A width the other record does not have yet, so a window stored by mistake would show in the
    // comparison below.
    window.width = 999;
    NPStream stream {};
    uint16_t streamType = NP_NORMAL;
    QCOMPARE(table.setwindow(&stranger, &window), NPError(NPERR_INVALID_INSTANCE_ERROR));
    QCOMPARE(table.newstream(&stranger, nullptr, &stream, 0, &streamType), NPError(NPERR_INVALID_INSTANCE_ERROR));
    QCOMPARE(streamType, uint16_t(NP_NORMAL));
    // The most harmful call of the three: accepting it would free memory the module does not own,
    // or a record still in use.
    QCOMPARE(table.destroy(&stranger, nullptr), NPError(NPERR_INVALID_INSTANCE_ERROR));
    // The pointer belongs to whoever set it, so the refusal must not clear it either.
    QCOMPARE(stranger.pdata, given);

    // Nothing written to or released: the host's memory keeps its marks, the
    // other instance keeps its record and works on.
    QVERIFY(isMarked(hostData, sizeof(hostData)));
    QCOMPARE(other.pdata, static_cast<void*>(othersData));
    QCOMPARE(std::memcmp(othersData, &othersBefore, sizeof(BlankInstance)), 0);
    // The same window is now accepted for the rightful instance, so the refusals were about the
    // instance and not about the window.
    QCOMPARE(table.setwindow(&other, &window), NPError(NPERR_NO_ERROR));
    QCOMPARE(othersData->window.width, 999u);
    QCOMPARE(table.destroy(&other, nullptr), NPError(NPERR_NO_ERROR));
    QVERIFY(!other.pdata);
}

// Shuts the module down with an instance still alive, checks that host table and record are both
// forgotten, and then starts the same loaded module a second time.
void TestNpapiHost::shutdownForgetsTheHost()
{
    NPP_t left {};
    {
        WatchAllocations watch;
        QVERIFY(startInstance(&left));
        QVERIFY(stillHeld(1));
        // Called inside the watching scope, right after the instance's block was seen as held, so
        // the release can be put down to this call.
        QCOMPARE(entry<NP_ShutdownFuncPtr>("NP_Shutdown")(), NPError(NPERR_NO_ERROR));
        // An instance the host never destroyed goes with the module.
        QVERIFY(stillHeld(0));
    }
    // The host may free its table after shutdown: nothing reaches it any more.
    fillWithMarks(&m_hostTable, sizeof(m_hostTable));
    // The plug-in table stays usable after shutdown because the module is still loaded; its
    // functions must answer with errors on their own.
    const NPPluginFuncs& table = m_pluginTable.known;
    NPP_t late {};
    // The marks over the host table include its function pointers, so a module still using it
    // would jump to a meaningless address instead of returning this error.
    QCOMPARE(newInstance(&late), NPError(NPERR_INVALID_FUNCTABLE_ERROR));
    QVERIFY(!late.pdata);
    QVERIFY(script.calls.isEmpty());
    // The record released at shutdown is not released again.
    NPWindow window {};
    QCOMPARE(table.setwindow(&left, &window), NPError(NPERR_INVALID_INSTANCE_ERROR));
    // An error and no second release: the record went at shutdown, and what the host still has in
    // pdata must not be followed.
    QCOMPARE(table.destroy(&left, nullptr), NPError(NPERR_INVALID_INSTANCE_ERROR));

    // Initialised again, the module works again.
    setUpHostTable();
    // startInstance initialises again with the restored table. late can be used once more because
    // its refused NPP_New attached nothing.
    QVERIFY(startInstance(&late));
    QCOMPARE(table.destroy(&late, nullptr), NPError(NPERR_NO_ERROR));
}

LIRUNDA_TEST_MAIN(TestNpapiHost)
#include "tst_npapihost.moc"
