// The main of every GoogleTest program: an application object first, because office
// processes, settings and event pumping need one.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("TESSALY_BUILD_DIR")) qputenv("TESSALY_BUILD_DIR", TESSALY_DEFAULT_BUILD_DIR);
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
