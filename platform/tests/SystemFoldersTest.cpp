/*
 * Checks which paths SystemFolders::Current() counts as system folders: kernel file systems and
 * trash folders count, and other paths do not. The first test reads the live mount table, so it is
 * skipped where /proc/self/mountinfo is absent. The second test builds a user trash and mount
 * trashes in a temporary folder, and sets XDG_DATA_HOME to it before calling Current().
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/SystemFolders.h"
#include "tests/support/ScopedEnvironment.h"

namespace tessaly {
namespace {

TEST(SystemFoldersTest, KernelFileSystemsAreSystemFoldersWhereverTheyAreReached) {
  if (!QFile::exists(QStringLiteral("/proc/self/mountinfo"))) GTEST_SKIP() << "no /proc here";
  const SystemFolders folders = SystemFolders::Current();
  EXPECT_TRUE(folders.Contains(QStringLiteral("/proc")));
  EXPECT_TRUE(folders.Contains(QStringLiteral("/proc/")));
  // Doubled and trailing slashes still match the /proc mount.
  EXPECT_TRUE(folders.Contains(QStringLiteral("//proc//")));
  // A folder below a kernel file system counts as well as its mount point.
  EXPECT_TRUE(folders.Contains(QStringLiteral("/proc/self/fd")));
  if (QDir(QStringLiteral("/sys/kernel")).exists()) {
    EXPECT_TRUE(folders.Contains(QStringLiteral("/sys")));
  }
  EXPECT_FALSE(folders.Contains(QStringLiteral("/")));
  // The temporary folder, the root, a missing path and an empty path must all stay ordinary
  // folders.
  EXPECT_FALSE(folders.Contains(QDir::tempPath()));
  EXPECT_FALSE(folders.Contains(QStringLiteral("/no/such/folder")));
  EXPECT_FALSE(folders.Contains(QString()));
}

TEST(SystemFoldersTest, TrashFoldersOfTheUserAndOfMounts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir root(dir.path());
  for (const char* folder : {"data/Trash/files", "mount/.Trash-1000/files", "mount/.Trash/1000",
                             "mount/Trash", "mount/.Trash-", "mount/.Trash-10x", "mount/.trash"}) {
    ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder))) << folder;
  }
  // The link reaches the same trash by a second path, so a match must hold for the folder reached
  // and not for its spelling.
  ASSERT_TRUE(QFile::link(dir.filePath("data"), dir.filePath("dataLink")));
  const ScopedEnvironment dataHome("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
  const SystemFolders folders = SystemFolders::Current();

  // On a mount, ".Trash" and ".Trash-" followed by digits count. "Trash", a bare ".Trash-",
  // ".Trash-10x" and lower-case ".trash" do not. Neither does a folder inside a trash, such as
  // files.
  const struct {
    const char* folder;
    bool system;
  } cases[] = {
      {"data/Trash", true},        {"data/Trash/", true},
      {"dataLink/Trash", true},  // the same folder by another path
      {"data/Trash/files", false}, {"data", false},
      {"mount/.Trash-1000", true}, {"mount/.Trash", true},
      {"mount/Trash", false},      {"mount/.Trash-", false},
      {"mount/.Trash-10x", false}, {"mount/.trash", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folders.Contains(dir.filePath(QString::fromLatin1(c.folder))), c.system) << c.folder;
  }
}

}  // namespace
}  // namespace tessaly
