#include "joblist/FolderFiles.h"

#include "tests/support/ScriptedMessages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

class FolderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  void MakeFile(const QString& relative, QFile::Permissions permissions = {}) {
    const QString path = m_dir.filePath(relative);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(relative);
    file.close();
    if (permissions) {
      ASSERT_TRUE(file.setPermissions(permissions));
    }
  }

  QStringList Files(const QStringList& patterns) {
    FolderScanner scanner(m_report, [] {});
    NumberedProcedure steps(m_report, QStringLiteral("in Test "));
    QStringList relative;
    for (const QString& path : FilesInTree(scanner, steps, m_dir.path(), patterns)) {
      relative << path.mid(m_dir.path().size() + 1);
    }
    return relative;
  }

  QTemporaryDir m_dir;
  ScriptedMessages m_messages;
  ErrorReport m_report{m_messages};
};

TEST_F(FolderFilesTest, TakesMatchingFilesFolderByFolderAndLeavesOutWhatTheRulesRefuse) {
  MakeFile(QStringLiteral("b.ODS"));
  MakeFile(QStringLiteral("a.sxc"));
  MakeFile(QStringLiteral("c.txt"));
  MakeFile(QStringLiteral("~$lock.ods"));
  MakeFile(QStringLiteral(".hidden.ods"));  // hidden and archived: attribute value 34
  MakeFile(QStringLiteral(".kept.ods"), QFile::ReadOwner);  // also read-only: 35
  MakeFile(QStringLiteral("x/deep/d.ods"));
  MakeFile(QStringLiteral("x/e.ods"));
  MakeFile(QStringLiteral("y/f.sxc"));
  ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("z.ods")));  // a folder is no file

  EXPECT_EQ(Files({QStringLiteral("*.ods"), QStringLiteral("*.sxc")}),
            (QStringList{".kept.ods", "a.sxc", "b.ODS", "x/e.ods", "y/f.sxc", "x/deep/d.ods"}));
  EXPECT_EQ(Files({QStringLiteral("*.txt")}), QStringList{"c.txt"});
  EXPECT_TRUE(m_messages.Shown().isEmpty());
}

}  // namespace
}  // namespace tessaly
