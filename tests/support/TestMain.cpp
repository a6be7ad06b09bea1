// The main of every GoogleTest program: a private home and no display first, then an
// application object, because office processes, settings and event pumping need one.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
  tessaly::PrepareTestProcess();
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
