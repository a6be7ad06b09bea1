// The command line's walk over real trees in a temporary folder: which entries it takes, in
// which order, what it passes over, and what it tells as unreadable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "platform/FolderWalk.h"
#include "platform/NativePath.h"
#include "tests/support/CaseNames.h"
#include "tests/support/NonFileEntries.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UnprivilegedRun.h"

namespace tessaly {
namespace {

// One entry of a fixture tree, below the temporary folder, its name as bytes.
struct Entry {
  enum Kind { File, HiddenReadOnly, Fifo, Socket, Link, Folder } kind;
  QByteArray path;
  QByteArray target = {};  // links only, as the link holds it
};

struct WalkCase {
  const char* label;
  QList<Entry> tree;
  QByteArray start;  // the folder walked, below the temporary folder
  QStringList patterns;
  QList<QByteArray> expected;  // the entries taken, in order, below the temporary folder
};

class FolderWalkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_root = QFile::encodeName(m_dir.path()) + '/';
  }

  // Made with the system's own calls, so that nothing under test makes the fixtures.
  void Make(const Entry& entry) {
    const QByteArray path = m_root + entry.path;
    MakeFolders(path.left(path.lastIndexOf('/')));
    QString error;
    switch (entry.kind) {
      case Entry::File:
      case Entry::HiddenReadOnly: {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << entry.path.toStdString();
        ::close(fd);
        if (entry.kind == Entry::HiddenReadOnly) {
          ASSERT_EQ(::chmod(path.constData(), 0444), 0);
        }
        break;
      }
      case Entry::Fifo:
      case Entry::Socket:
        ASSERT_TRUE(
            MakeNonFileEntry(entry.kind == Entry::Fifo ? NonFileEntry::Fifo : NonFileEntry::Socket,
                             NativePath::Decode(path), &error))
            << error.toStdString();
        break;
      case Entry::Link:
        ASSERT_EQ(::symlink(entry.target.constData(), path.constData()), 0);
        break;
      case Entry::Folder:
        MakeFolders(path);
        break;
    }
  }

  // The walk's entries as bytes below the temporary folder.
  QList<QByteArray> Below(const QStringList& paths) const {
    QList<QByteArray> below;
    for (const QString& path : paths) {
      const QByteArray bytes = NativePath::Encode(path);
      below.append(bytes.startsWith(m_root) ? bytes.mid(m_root.size()) : "outside: " + bytes);
    }
    return below;
  }

  ScratchFolder m_dir;
  QByteArray m_root;
};

class FolderWalkTreeTest : public FolderWalkTest, public testing::WithParamInterface<WalkCase> {};

TEST_P(FolderWalkTreeTest, TakesTheEntriesOfEveryReadableFolderInOrder) {
  const WalkCase& given = GetParam();
  for (const Entry& entry : given.tree) {
    Make(entry);
    if (HasFatalFailure()) return;
  }
  const FolderWalk::Found found =
      FolderWalk::Walk(NativePath::Decode(m_root + given.start), given.patterns);
  EXPECT_EQ(Below(found.files), given.expected);
  EXPECT_TRUE(found.unreadable.isEmpty()) << found.unreadable.front().folder.toStdString();
}

const QStringList kOds = {QStringLiteral("*.ods")};

INSTANTIATE_TEST_SUITE_P(
    Trees, FolderWalkTreeTest,
    testing::Values(
        // The start folder's files, then each level of subfolders, folders and files in
        // case-insensitive name order; a trailing "/" changes nothing.
        WalkCase{"breadthFirst",
                 {{Entry::File, "in/b/c/deep.ods"},
                  {Entry::File, "in/B2/two.ods"},
                  {Entry::File, "in/a/one.ods"},
                  {Entry::File, "in/Top.ods"},
                  {Entry::File, "in/b/mid.ods"},
                  {Entry::File, "in/a/Z.ods"},
                  {Entry::File, "in/a/c/deeper.ods"}},
                 "in/",
                 kOds,
                 {"in/Top.ods", "in/a/one.ods", "in/a/Z.ods", "in/b/mid.ods", "in/B2/two.ods",
                  "in/a/c/deeper.ods", "in/b/c/deep.ods"}},
        // Any of the patterns, letter case ignored; never a name beginning with "~" (the
        // office's lock files), nor a hidden file the owner may write (archive and hidden);
        // a hidden one that is read-only is taken.
        WalkCase{"patterns",
                 {{Entry::File, "in/a.ods"},
                  {Entry::File, "in/b.XLSX"},
                  {Entry::File, "in/c.txt"},
                  {Entry::File, "in/~lock.ods"},
                  {Entry::File, "in/.kept.ods"},
                  {Entry::HiddenReadOnly, "in/.shown.ods"},
                  {Entry::File, "in/sub.ods/inner.xlsx"}},
                 "in",
                 {QStringLiteral("*.ods"), QStringLiteral("*.xlsx")},
                 {"in/.shown.ods", "in/a.ods", "in/b.XLSX", "in/sub.ods/inner.xlsx"}},
        // Entries that are no regular file are taken to be told; a link to a folder is
        // taken as an entry and never walked, so a link cannot make the walk run in
        // circles or leave the tree.
        WalkCase{"entriesThatAreNoFile",
                 {{Entry::File, "in/a.ods"},
                  {Entry::Fifo, "in/fifo.ods"},
                  {Entry::Socket, "in/socket.ods"},
                  {Entry::Link, "in/nowhere.ods", "missing.ods"},
                  {Entry::Link, "in/file-link.ods", "a.ods"},
                  {Entry::Link, "in/up.ods", ".."},
                  {Entry::Link, "in/elsewhere", "../outside"},
                  {Entry::File, "outside/never.ods"}},
                 "in",
                 kOds,
                 {"in/a.ods", "in/fifo.ods", "in/file-link.ods", "in/nowhere.ods", "in/socket.ods",
                  "in/up.ods"}},
        // Folders whose names the window passes over are walked; names keep their bytes.
        WalkCase{"namesOfEveryKind",
                 {{Entry::File, "in/Q&A?/q.ods"},
                  {Entry::File, "in/ctl\x01 tab\t/c.ods"},
                  {Entry::File, "in/caf\xe9/\xff\xfe.ods"},
                  {Entry::File, "in/bad\xef\xbf\xbd/r.ods"},
                  {Entry::File, "in/line\n/l.ods"},
                  {Entry::File, "in/" + QByteArray(255, 'n') + "/n.ods"},
                  {Entry::File, "in/" + QByteArray(250, 'x') + "/sub/long.ods"}},
                 "in",
                 kOds,
                 {"in/bad\xef\xbf\xbd/r.ods", "in/caf\xe9/\xff\xfe.ods", "in/ctl\x01 tab\t/c.ods",
                  "in/line\n/l.ods", "in/" + QByteArray(255, 'n') + "/n.ods", "in/Q&A?/q.ods",
                  "in/" + QByteArray(250, 'x') + "/sub/long.ods"}},
        // A trash folder below the start holds what the user deleted; named as the start,
        // its own files are taken but not its subfolders.
        WalkCase{"trashBelow",
                 {{Entry::File, "in/a.ods"},
                  {Entry::File, "in/.Trash-1000/files/gone.ods"},
                  {Entry::File, "in/.Trash-1000/loose.ods"}},
                 "in",
                 kOds,
                 {"in/a.ods"}},
        WalkCase{"trashAsStart",
                 {{Entry::File, "in/.Trash-1000/here.ods"},
                  {Entry::Fifo, "in/.Trash-1000/fifo.ods"},
                  {Entry::File, "in/.Trash-1000/files/gone.ods"}},
                 "in/.Trash-1000",
                 kOds,
                 {"in/.Trash-1000/here.ods"}},
        // Nothing to take, and a start that vanished: an empty walk, nothing unreadable.
        WalkCase{"nothingMatches",
                 {{Entry::File, "in/a.txt"}, {Entry::Folder, "in/empty"}},
                 "in",
                 kOds,
                 {}},
        WalkCase{"startGone", {}, "gone", kOds, {}}),
    CaseNames([](const WalkCase& c) { return QString::fromLatin1(c.label); }));

// What cannot be read is told with the system's reason, in the walk's order, and the walk goes
// on: a refused folder, and one whose path is longer than a path may be. The walk runs as a
// user the refusals hold for.
TEST_F(FolderWalkTest, TellsEachFolderThatCannotBeReadAndGoesOn) {
  const QByteArray& root = m_root;
  for (const char* folder : {"in", "in/A", "in/A/R", "in/A/R/inside", "in/S", "in/S/T"}) {
    ASSERT_EQ(::mkdir((root + folder).constData(), 0755), 0) << folder;
  }
  for (const char* file :
       {"in/A/a.ods", "in/A/secret.ods", "in/A/R/inside/r.ods", "in/S/T/t.ods"}) {
    const int fd = ::open((root + file).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << file;
    ::close(fd);
  }
  ASSERT_EQ(::chmod((root + "in/A/R").constData(), 0700), 0);
  // A file that cannot be read is taken all the same: the caller fails it with its reason.
  ASSERT_EQ(::chmod((root + "in/A/secret.ods").constData(), 0600), 0);
  // Deeper than the 4096 bytes a path may have, each level named with these 250 bytes.
  ASSERT_TRUE(MakeTooDeepFolders(root + "in/S/T"));
  const QByteArray level(250, 'd');
  ASSERT_EQ(::chmod(m_root.constData(), 0755), 0);

  QString error;
  const auto answer = RunUnprivileged(
      [&] {
        const FolderWalk::Found found =
            FolderWalk::Walk(NativePath::Decode(root + "in"), {QStringLiteral("*.ods")});
        QList<QByteArray> files;
        for (const QString& file : found.files) {
          files.append(NativePath::Encode(file).mid(root.size()));
        }
        QByteArray lines = files.join(' ');
        for (const FolderWalk::Unreadable& folder : found.unreadable) {
          const QByteArray path = NativePath::Encode(folder.folder);
          lines += '\n' + path.mid(root.size(), 40) + (path.size() >= 4096 ? " (long): " : ": ") +
                   folder.reason.toUtf8();
        }
        return lines;
      },
      &error);
  if (!answer) GTEST_SKIP() << error.toStdString();
  EXPECT_EQ(
      answer->split('\n'),
      (QList<QByteArray>{"in/A/a.ods in/A/secret.ods in/S/T/t.ods", "in/A/R: Permission denied",
                         "in/S/T/" + level.left(33) + " (long): File name too long"}));
}

}  // namespace
}  // namespace tessaly
