#ifndef LIRUNDA_TESTS_TESTENVIRONMENT_H
#define LIRUNDA_TESTS_TESTENVIRONMENT_H

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class FakeService;

namespace testsupport {

// Points HOME, the XDG folders and TMPDIR of this process at a fresh folder
// (removed at exit) and writes a service configuration there. Call it first
// thing in main(), before any Qt object exists. Returns the folder.
QString isolateEnvironment();

// The folder isolateEnvironment() made.
QString sandboxPath();

// An environment for a child process (the real program) that lives in its
// own sandbox folder below ours.
QProcessEnvironment childEnvironment(const QString& name);

// Writes the service configuration (group [Service]) that LIRUNDA_SERVICE_CONFIG
// names and reloads it; keys not given keep their test defaults.
void writeServiceConfiguration(const QUrl& portal, const QVariantMap& extra = QVariantMap());
void writeServiceConfigurationTo(const QString& path, const QUrl& portal, const QVariantMap& extra = QVariantMap());

// Starts the fake service, makes it the configured service and gives the
// application its network manager; false when the service did not start.
bool startAsTheService(FakeService& service);

// Trusts the test CA in this process (for the fake service's https).
void trustTestCertificateAuthority();
QString certificatePath(const QString& fileName);

// Installs an in-memory credential store and clears what a previous test
// left there.
void useMemoryCredentialStore();

// The signing key that test configurations carry.
QByteArray testSigningKey();

// The program's executable in the build tree.
QString programPath();

// How a helper process of a test ended (see LIRUNDA_TEST_MAIN_WITH_HELPER).
struct HelperOutcome
{
    bool finished = false; // false: still running at the time limit, then killed
    bool crashed = false;
    int exitCode = -1;
    QByteArray output; // standard output
};

// The first argument that makes a test executable run its helper.
extern const char* const helperArgument;
int noHelper(int argc, char* argv[]);

// Runs this test executable as its helper with the arguments after the
// helper argument, the environment and the standard input given, and waits
// for it at most timeoutMs.
HelperOutcome runHelper(const QStringList& arguments, const QProcessEnvironment& environment,
                        const QByteArray& input = QByteArray(), int timeoutMs = 60000);

// Compiles the tests' translation (language "xx", tests/support/data) into
// "<baseName>.qm" next to the test executable, where the program looks for
// its translations.
bool installTestTranslation(const QString& baseName);
// Removes every translation file next to the test executable.
void removeTranslations();

} // namespace testsupport

#endif
