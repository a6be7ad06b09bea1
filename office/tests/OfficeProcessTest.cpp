// The sockets of an office of ours go with the office, however the office ends; and an
// office that dies at its memory cap is told from one that crashes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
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

// Starts the office until it listens on our pipe and on its own one, and notes both, as
// the session does once connected; an office on a new profile ends once with 81 to be
// started again.
bool StartedAndListening(OfficeProcess& office) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    office.Start();
    QDeadlineTimer deadline(60000);
    int exitCode = 0;
    while (!deadline.hasExpired()) {
      if (QFileInfo::exists(PipeSocket(office))) {
        office.RecordSockets();
        if (office.Sockets().size() >= 2) return true;
      }
      if (office.HasExited(&exitCode)) break;
      QThread::msleep(20);
    }
    if (exitCode != 81) return false;
  }
  return false;
}

TEST(OfficeProcessTest, AnOfficeStoppedOrKilledLeavesNoSocketBehind) {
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
    const QStringList sockets = office.Sockets();
    ASSERT_TRUE(sockets.contains(PipeSocket(office))) << ending;
    end(office);
    // An office started again in the same profile listens on its own pipe under that name.
    for (const QString& socket : sockets) {
      EXPECT_TRUE(!QFileInfo::exists(socket) || office.Sockets().contains(socket))
          << ending << ": " << qPrintable(socket);
    }
    office.Stop();
  }
}

// A stand-in office that reserves `held` of its cap, holds it long enough to be sampled,
// then asks for `asked` more in one piece and aborts when that is refused (or at once when
// `asked` is 0), as an office does when an allocation fails.
QString MemoryStandIn(const QString& folder, double held, double asked) {
  const QString path = folder + QStringLiteral("/office");
  QFile script(path);
  if (!script.open(QIODevice::WriteOnly)) return {};
  script.write(QStringLiteral("#!/bin/sh\n"
                              "exec python3 -c '\n"
                              "import os, resource, time\n"
                              "resource.setrlimit(resource.RLIMIT_CORE, (0, 0))\n"
                              "cap = resource.getrlimit(resource.RLIMIT_AS)[0]\n"
                              "held = bytearray(b\"x\") * int(cap * %1)\n"
                              "time.sleep(0.5)\n"
                              "try:\n"
                              "    more = bytearray(int(cap * %2)) if %2 > 0 else None\n"
                              "except MemoryError:\n"
                              "    pass\n"
                              "os.abort()\n"
                              "'\n")
                   .arg(held)
                   .arg(asked)
                   .toUtf8());
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

// A single refused request is not counted in the peak, so an office that dies at its cap may
// stop well short of it; one that dies with little reserved is a crash.
TEST(OfficeProcessTest, AnOfficeDyingAtItsCapIsToldFromACrash) {
  struct Case {
    const char* name;
    double held;
    double asked;
    bool memory;
  };
  const Case cases[] = {
      {"refused a large request at 80% of its cap", 0.8, 0.3, true},
      {"aborted at 10% of its cap", 0.1, 0.0, false},
  };
  for (const Case& c : cases) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OfficeLaunch launch;
    launch.executable = MemoryStandIn(folder.path(), c.held, c.asked);
    launch.profileRoot = folder.path() + QStringLiteral("/profiles");
    OfficeProcess office(launch);
    office.SetMemoryLimitMb(512);
    office.Start();
    ASSERT_TRUE(office.WaitForExit(20000)) << c.name;
    EXPECT_EQ(office.ReachedMemoryLimit(), c.memory) << c.name;
    office.Stop();
  }
}

}  // namespace
}  // namespace tessaly
