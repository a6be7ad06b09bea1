#pragma once

#include <QString>

namespace tessaly {

/// Makes a test process leave the user's machine alone, before anything else runs: a
/// private home with its own cache, configuration and data under the build tree (office
/// profiles, settings, desktop), no inherited display (a test that needs one starts its
/// own X server), windows offscreen unless a test asks otherwise, and SIGPIPE ignored as
/// in the program. It runs before the test program's static objects are made; every
/// test main calls it too, which also links it in.
void PrepareTestProcess();

/// The private home of the tests, `<build>/test-home`.
QString TestHome();

}  // namespace tessaly

/// QTEST_MAIN for the QtTest programs, with PrepareTestProcess first.
#define TESSALY_QTEST_MAIN(TestObject)      \
  int main(int argc, char** argv) {         \
    tessaly::PrepareTestProcess();          \
    QApplication app(argc, argv);           \
    TestObject test;                        \
    return QTest::qExec(&test, argc, argv); \
  }
