// The real office through its port: what it leaves behind, how a new memory allowance
// reaches it, packages without content, and an office that dies under a call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <thread>

#include "office/UnoOffice.h"
#include "tests/support/OdsFixtures.h"

namespace tessaly {
namespace {

QString Url(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

QByteArray Environment(qint64 pid, const QByteArray& name) {
  QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& entry : file.readAll().split('\0')) {
    if (entry.startsWith(name + '=')) return entry.mid(name.size() + 1);
  }
  return {};
}

// The soft address-space limit of `pid` in MB, as /proc shows it; -1 for none.
long long AddressSpaceLimitMb(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/limits").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return -2;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.startsWith("Max address space")) continue;
    const QByteArray soft = line.mid(26).simplified().split(' ').value(0);
    return soft == "unlimited" ? -1 : soft.toLongLong() / (1024 * 1024);
  }
  return -2;
}

// Entries of the system's temporary folder that an office with process id `pid` makes.
// ("lu", its process id and letters).
QStringList TemporaryEntriesOf(qint64 pid) {
  return QDir(QStringLiteral("/tmp"))
      .entryList(QDir::AllEntries | QDir::Hidden)
      .filter(QRegularExpression(QStringLiteral("^lu%1[a-z]").arg(pid)));
}

class UnoOfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid() && m_profiles.isValid());
    m_launch.headless = true;
    m_launch.profileRoot = m_profiles.path();
  }

  QString Sheet(const QString& name, const OdsExtras& extras = {}) {
    const QString path = m_dir.filePath(name);
    EXPECT_TRUE(
        WriteOds(path, {tessaly::Sheet{QStringLiteral("S"), {{QStringLiteral("x")}}}}, extras));
    return path;
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_profiles;
  OfficeLaunch m_launch;
};

// The office's temporary files and its sockets go with it, and none are made in the
// system's temporary folder.
TEST_F(UnoOfficeTest, AnOfficeThatEndsLeavesNothingBehind) {
  UnoOffice office(m_launch);
  office.Start();
  const qint64 pid = office.OfficePid();
  const QString temporary = QString::fromLocal8Bit(Environment(pid, "TMPDIR"));
  EXPECT_TRUE(temporary.startsWith(m_profiles.path() + u'/')) << qPrintable(temporary);
  QFile list(m_profiles.filePath(QStringLiteral("profile-0.sockets")));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QList<QByteArray> sockets = list.readAll().trimmed().split('\n');
  list.close();
  ASSERT_FALSE(sockets.isEmpty());
  for (const QByteArray& socket : sockets) EXPECT_TRUE(QFileInfo::exists(socket)) << socket.data();

  office.Close(office.LoadFrameless(Url(Sheet(QStringLiteral("a.ods"))), {}));
  EXPECT_FALSE(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_EQ(TemporaryEntriesOf(pid), QStringList());

  office.Shutdown();
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
  for (const QByteArray& socket : sockets) EXPECT_FALSE(QFileInfo::exists(socket)) << socket.data();
  EXPECT_FALSE(QFileInfo::exists(temporary));
  EXPECT_EQ(TemporaryEntriesOf(pid), QStringList());
}

// A lower allowance reaches the running office at once; a higher one (which an
// unprivileged program cannot give a running process) comes with a new office before the
// next document, and the limits told are the office's own.
TEST_F(UnoOfficeTest, ANewMemoryAllowanceReachesTheOffice) {
  UnoOffice office(m_launch);
  office.SetLimits({.memoryLimitMb = 3000});
  office.Start();
  const qint64 first = office.OfficePid();
  EXPECT_EQ(AddressSpaceLimitMb(first), 3000);

  office.SetLimits({.memoryLimitMb = 2500});
  office.Start();
  EXPECT_EQ(office.OfficePid(), first);
  EXPECT_EQ(AddressSpaceLimitMb(first), 2500);

  office.SetLimits({.memoryLimitMb = 4000});
  EXPECT_EQ(office.Limits().memoryLimitMb, 4000);
  office.Start();
  const qint64 second = office.OfficePid();
  EXPECT_NE(second, first);
  EXPECT_EQ(AddressSpaceLimitMb(second), 4000);

  office.SetLimits({.memoryLimitMb = 0});
  office.Start();
  EXPECT_NE(office.OfficePid(), second);
  EXPECT_EQ(AddressSpaceLimitMb(office.OfficePid()), -1);
}

TEST_F(UnoOfficeTest, APackageWithoutContentIsRefusedByEitherLoad) {
  UnoOffice office(m_launch);
  for (const auto content : {OdsExtras::Content::Empty, OdsExtras::Content::Missing}) {
    OdsExtras extras;
    extras.content = content;
    const QString url = Url(Sheet(QStringLiteral("hollow.ods"), extras));
    const QString expected =
        QStringLiteral(
            "The office could not open %1: it holds no content (its package has no "
            "content.xml, or an empty one).")
            .arg(QUrl(url).toLocalFile());
    try {
      office.LoadFrameless(url, {});
      ADD_FAILURE() << "loaded without a frame";
    } catch (const OfficeError& error) {
      EXPECT_EQ(error.Description(), expected);
    }
    try {
      office.LoadComponentFromUrl(
          office.CreateInstance(office.CreateServiceManager(), "com.sun.star.frame.Desktop"), url,
          QStringLiteral("_blank"), 0, {});
      ADD_FAILURE() << "loaded into a frame";
    } catch (const OfficeError& error) {
      EXPECT_EQ(error.Description(), expected);
    }
  }
  // The whole package still converts.
  EXPECT_NO_THROW(office.Close(office.LoadFrameless(Url(Sheet(QStringLiteral("whole.ods"))), {})));
}

// An office that dies under a call: the user reads that it ended, the bridge's own words
// are kept as the detail.
TEST_F(UnoOfficeTest, AnOfficeThatDiesUnderACallIsToldAsEnded) {
  const QString bomb = m_dir.filePath(QStringLiteral("bomb.ods"));
  ASSERT_TRUE(WriteOds(bomb, {tessaly::Sheet{QStringLiteral("Bomb"), {{1}}, 1048576, 256}}));
  UnoOffice office(m_launch);
  office.SetLimits({.callTimeoutSeconds = 120, .memoryLimitMb = 0});
  office.Start();
  const qint64 pid = office.OfficePid();
  // The load of the bomb takes far longer than this.
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  });
  try {
    office.LoadFrameless(Url(bomb), {});
    ADD_FAILURE() << "the bomb loaded";
  } catch (const OfficeError& error) {
    EXPECT_EQ(error.Description(),
              QStringLiteral("load: the office ended unexpectedly (it may have crashed or been "
                             "stopped)."));
    EXPECT_FALSE(error.Detail().isEmpty());
  }
  killer.join();
  office.Start();
  EXPECT_NE(office.OfficePid(), pid);
}

}  // namespace
}  // namespace tessaly
