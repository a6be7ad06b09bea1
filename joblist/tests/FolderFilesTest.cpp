#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <stdexcept>

#include "joblist/FolderFiles.h"
#include "tests/support/UnprivilegedRun.h"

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

  QStringList Files(
      const QStringList& patterns, const std::function<void()>& yield = [] {}) {
    FolderScanner scanner([this](const FailedStep& failed) { m_walkFailed.append(failed); }, yield);
    NumberedProcedure steps([this](const FailedStep& failed) { m_filingFailed.append(failed); },
                            QStringLiteral("in Test "));
    QStringList relative;
    for (const QString& path : FilesInTree(scanner, steps, m_dir.path(), patterns)) {
      relative << path.mid(m_dir.path().size() + 1);
    }
    return relative;
  }

  QTemporaryDir m_dir;
  QList<FailedStep> m_walkFailed;
  QList<FailedStep> m_filingFailed;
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
  EXPECT_TRUE(m_walkFailed.isEmpty());
  EXPECT_TRUE(m_filingFailed.isEmpty());
}

// Pipes and devices are no files: a scan that opened a pipe's reading end would release a
// program waiting to write into it, and then break its writing. No file is opened at all.
TEST_F(FolderFilesTest, TakesOnlyRegularFilesAndOpensNone) {
  MakeFile(QStringLiteral("plain.ods"));
  MakeFile(QStringLiteral("sub/deep.ods"));
  ASSERT_TRUE(QFile::link(m_dir.filePath("sub/deep.ods"), m_dir.filePath("link.ods")));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), m_dir.filePath("null.ods")));
  ASSERT_TRUE(QFile::link(m_dir.filePath("gone.ods"), m_dir.filePath("dangling.ods")));
  const QString pipe = m_dir.filePath("pipe.ods");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  QProcess writer;
  writer.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("printf x > \"$0\""), pipe});
  ASSERT_TRUE(writer.waitForStarted());
  QThread::msleep(200);  // the writer now waits in its open for a reader

  const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  for (const QString& folder : {m_dir.path(), m_dir.filePath("sub")}) {
    ASSERT_GE(::inotify_add_watch(watcher, QFile::encodeName(folder).constData(), IN_OPEN), 0);
  }

  EXPECT_EQ(Files({QStringLiteral("*")}), (QStringList{"link.ods", "plain.ods", "sub/deep.ods"}));

  QStringList opened;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t size; (size = ::read(watcher, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (!(event->mask & IN_ISDIR)) opened.append(QString::fromUtf8(event->name));
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watcher);
  EXPECT_EQ(opened, QStringList());
  EXPECT_FALSE(writer.waitForFinished(300)) << "the pipe's writer was released";
  writer.kill();
  writer.waitForFinished();
}

// A matching file that cannot be read: the window's rules leave it out.
TEST_F(FolderFilesTest, FilesThatCannotBeReadAreLeftOut) {
  MakeFile(QStringLiteral("open.ods"), QFile::ReadOwner | QFile::ReadOther);
  MakeFile(QStringLiteral("secret.ods"), QFile::WriteOwner);
  ASSERT_TRUE(QFile::setPermissions(
      m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadOther | QFile::ExeOther));
  QString error;
  const auto answer = RunUnprivileged(
      [this] { return Files({QStringLiteral("*.ods")}).join(u' ').toUtf8(); }, &error);
  if (!answer) GTEST_SKIP() << error.toStdString();
  EXPECT_EQ(*answer, "open.ods");
}

// The filing yields once per folder after the walk's own yields; a failure there is the
// caller's step 122, told with the caller's location, and the filing goes on.
TEST_F(FolderFilesTest, FilingYieldsPerFolderAndTellsItsFailuresToTheCaller) {
  MakeFile(QStringLiteral("a.ods"));
  MakeFile(QStringLiteral("B/b.ods"));
  // The walk yields four times in this tree (examining the top, seeing B, examining B,
  // appending B); the filing then once for the top and once for B.
  int yields = 0;
  const QStringList files = Files({QStringLiteral("*.ods")}, [&yields] {
    if (++yields == 5) throw std::runtime_error("The event loop failed");
  });
  EXPECT_EQ(files, (QStringList{"a.ods", "B/b.ods"}));
  EXPECT_EQ(yields, 6);
  EXPECT_TRUE(m_walkFailed.isEmpty());
  ASSERT_EQ(m_filingFailed.size(), 1);
  EXPECT_EQ(m_filingFailed[0].description, QStringLiteral("The event loop failed"));
  EXPECT_EQ(m_filingFailed[0].location, QStringLiteral("in Test "));
  EXPECT_EQ(m_filingFailed[0].step, 122);
}

}  // namespace
}  // namespace tessaly
