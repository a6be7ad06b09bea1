// The pipe of an office of ours goes with the office, however the office ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "office/OfficeProcess.h"

namespace tessaly {
namespace {

// Where the office listens for our connection, as its pipe name gives it.
QString PipeSocket(const OfficeProcess& office) {
  const QString name =
      QRegularExpression(QStringLiteral("name=([^;]+);")).match(office.ConnectString()).captured(1);
  return QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(geteuid()).arg(name);
}

// Starts the office until it listens; an office on a new profile ends once with 81 to be
// started again.
bool StartedAndListening(OfficeProcess& office) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    office.Start();
    QDeadlineTimer deadline(60000);
    int exitCode = 0;
    while (!deadline.hasExpired()) {
      if (QFileInfo::exists(PipeSocket(office))) return true;
      if (office.HasExited(&exitCode)) break;
      QThread::msleep(20);
    }
    if (exitCode != 81) return false;
  }
  return false;
}

TEST(OfficeProcessTest, AnOfficeStoppedOrKilledLeavesNoPipeBehind) {
  const std::vector<std::pair<const char*, std::function<void(OfficeProcess&)>>> endings = {
      {"stopped", [](OfficeProcess& office) { office.Stop(); }},
      {"killed, then started again",
       [](OfficeProcess& office) {
         office.Kill();
         EXPECT_TRUE(StartedAndListening(office));
       }},
      {"killed, then stopped",
       [](OfficeProcess& office) {
         office.Kill();
         office.Stop();
       }},
  };
  for (const auto& [ending, end] : endings) {
    QTemporaryDir profiles;
    ASSERT_TRUE(profiles.isValid());
    OfficeLaunch launch;
    launch.headless = true;
    launch.profileRoot = profiles.path();
    OfficeProcess office(launch);
    ASSERT_TRUE(StartedAndListening(office)) << ending;
    const QString pipe = PipeSocket(office);
    end(office);
    EXPECT_FALSE(QFileInfo::exists(pipe)) << ending;
    office.Stop();
  }
}

}  // namespace
}  // namespace tessaly
