#ifndef LIRUNDA_TESTS_TESTMAIN_H
#define LIRUNDA_TESTS_TESTMAIN_H

#include "TestEnvironment.h"

#include "core/LirundaApplication.h"

#include <QtTest>

// main() of a test: an isolated environment first, then the application
// object with its services (exec() is not entered), then the test object.
#define LIRUNDA_TEST_MAIN(TestObject)                                   \
    int main(int argc, char* argv[])                                    \
    {                                                                   \
        testsupport::isolateEnvironment();                              \
        LirundaApplication application(argc, argv);                     \
        testsupport::useMemoryCredentialStore();                        \
        TestObject test;                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                      \
        return QTest::qExec(&test, argc, argv);                         \
    }

#endif
