/*
 * Tests FileSystem's path questions, attribute words, listing, moving into place, tree removal and
 * wildcard matching. Each test runs against a fresh scratch tree holding plain, hidden and
 * read-only files, folders, links that resolve or dangle, a FIFO and a link to a device. Cases
 * that depend on permissions run the call as another user through RunUnprivileged, and are skipped
 * with the reason when that cannot be done.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <optional>
#include <ostream>
#include <tuple>

#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "tests/support/CaseNames.h"
#include "tests/support/NonFileEntries.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/UnprivilegedRun.h"

namespace tessaly {
namespace {

using namespace file_attribute;

// A small tree with every kind of entry the rules tell apart.
class FileSystemTest : public testing::Test {
 protected:
  // SetUp builds the tree before every test, so tests that add entries or change permissions do
  // not affect one another.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QDir root(m_dir.path());
    ASSERT_TRUE(root.mkpath("folder/sub"));
    ASSERT_TRUE(root.mkpath(".hiddenFolder"));
    MakeFile("plain.ods");
    MakeFile(".hidden.ods");
    // The file is both hidden and read-only, so AttributeWords can check the two bits together.
    MakeFile(".hiddenReadOnly.ods", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    MakeFile("readOnly.ods", QFile::ReadOwner);
    ASSERT_TRUE(QFile::link(Path("plain.ods"), Path("fileLink")));
    ASSERT_TRUE(QFile::link(Path("folder"), Path("folderLink")));
    // "gone" is never created, so this link dangles.
    ASSERT_TRUE(QFile::link(Path("gone"), Path("danglingLink")));
    // A named pipe exists but is no file to read, and opening its reading end would release a
    // waiting writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe")).constData(), 0600), 0);
    // The link leads outside the tree to a character device, which the tests need without root to
    // make one.
    ASSERT_TRUE(QFile::link("/dev/null", Path("deviceLink")));
  }

  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  void MakeFile(const QString& relative,
                QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    QFile file(Path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // Permissions are set only after the write, because a file made read-only first could not be
    // written.
    ASSERT_TRUE(file.setPermissions(permissions));
  }

  ScratchFolder m_dir;
};

TEST_F(FileSystemTest, AttributeWords) {
  // nullopt in a case means the path cannot be asked at all.
  const struct {
    const char* path;
    std::optional<quint32> expected;
  } cases[] = {
      {"plain.ods", kArchive},
      {".hidden.ods", 34u},          // hidden, archive
      {".hiddenReadOnly.ods", 35u},  // and read-only
      {"readOnly.ods", kReadOnly | kArchive},
      {"folder", kDirectory},
      {"folder/", kDirectory},
      {"folder/sub/..", kDirectory},
      {".hiddenFolder", kHidden | kDirectory},
      {"fileLink", kReparsePoint | kArchive},
      {"folderLink", kReparsePoint | kDirectory},
      {"folderLink/", kReparsePoint | kDirectory},
      {"danglingLink", kReparsePoint},
      {"missing", std::nullopt},
      {"plain.ods/", std::nullopt},
      {"danglingLink/", std::nullopt},
  };
  // A trailing slash after a file or a dangling link must give nullopt, while after a folder or a
  // link to one it still gives the folder's word.
  for (const auto& c : cases) {
    EXPECT_EQ(FileSystem::FileAttributes(Path(c.path)), c.expected) << c.path;
  }
  EXPECT_EQ(FileSystem::FileAttributes("/"), kDirectory) << "the root is neither hidden nor system";
  // An empty path names nothing and gives no attributes.
  EXPECT_EQ(FileSystem::FileAttributes(""), std::nullopt);
}

TEST_F(FileSystemTest, PathTests) {
  // The three predicates part ways on the pipe and the device link: both exist, yet neither is a
  // folder nor an existing file.
  const struct {
    const char* path;
    bool isFolder;
    bool exists;
    bool isExistingFile;
  } cases[] = {
      {"plain.ods", false, true, true},      {".hiddenReadOnly.ods", false, true, true},
      {"folder", true, true, false},         {"folder/", true, true, false},
      {"fileLink", false, true, true},       {"folderLink", true, true, false},
      {"danglingLink", false, false, false}, {"missing", false, false, false},
      {"plain.ods/", false, false, false},   {"pipe", false, true, false},
      {"deviceLink", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileSystem::IsFolder(Path(c.path)), c.isFolder);
    EXPECT_EQ(FileSystem::PathExists(Path(c.path)), c.exists);
    EXPECT_EQ(FileSystem::IsExistingFile(Path(c.path)), c.isExistingFile);
  }
  // The empty path is false for all three.
  EXPECT_FALSE(FileSystem::IsFolder(""));
  EXPECT_FALSE(FileSystem::PathExists(""));
  EXPECT_FALSE(FileSystem::IsExistingFile(""));
}

TEST_F(FileSystemTest, UnreadableFileIsNotAnExistingFile) {
  // Only the owner may write and nobody may read, so another user cannot open it.
  MakeFile("secret.ods", QFile::WriteOwner);
  const QString path = Path("secret.ods");
  // Opening the scratch folder to others lets the unprivileged run reach the file without being
  // able to read it.
  ASSERT_TRUE(QFile::setPermissions(
      m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ExeOther | QFile::ReadOther));
  QString error;
  const auto answer = RunUnprivileged(
      [&] {
        return QByteArray(FileSystem::IsExistingFile(path) ? "1" : "0") +
               (FileSystem::PathExists(path) ? "1" : "0");
      },
      &error);
  if (!answer) {
    GTEST_SKIP() << error.toStdString();
  }
  // "01" means: no existing file to read, yet the path exists.
  EXPECT_EQ(*answer, "01");
}

// Every entry that is no file to read says why, from its type alone: a pipe's writer that
// waits for a reader is not released (opening the reading end would), and the listing tells
// the same reason as the look at the path.
TEST_F(FileSystemTest, TellsWhyAnEntryIsNoFileWithoutOpeningIt) {
  QString error;
  ASSERT_TRUE(MakeNonFileEntry(NonFileEntry::Socket, Path("socket"), &error)) << qPrintable(error);
  // A link that names itself, so resolving it loops.
  ASSERT_TRUE(QFile::link(Path("loopLink"), Path("loopLink")));
  QProcess writer;
  // The shell's redirection opens the FIFO for writing, which blocks until some reader opens it.
  writer.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("printf x > \"$0\""), Path("pipe")});
  ASSERT_TRUE(writer.waitForStarted());
  // The pause gives the shell time to reach that blocking open before the checks run.
  QThread::msleep(200);  // the writer now waits in its open for a reader

  // noFileAt stays empty both for files and where nothing can be reached, such as dangling or
  // looping links and missing paths.
  const struct {
    const char* path;
    const char* whyNoFile;
    const char* noFileAt;
  } cases[] = {
      {"plain.ods", "", ""},
      {"fileLink", "", ""},
      {"folder", "a folder, not a file", "a folder"},
      {"folderLink", "a link to a folder, not a file", "a link to a folder"},
      {"pipe", "a FIFO, not a file", "a FIFO"},
      {"socket", "a socket, not a file", "a socket"},
      {"deviceLink", "a link to a character device, not a file", "a link to a character device"},
      {"danglingLink", "a link that leads nowhere", ""},
      {"loopLink", "a link that loops", ""},
      {"missing", "no such file or folder", ""},
      {"plain.ods/x", "no such file or folder", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileSystem::WhyNoFileToRead(Path(c.path)), QString::fromUtf8(c.whyNoFile));
    EXPECT_EQ(FileSystem::NoFileAt(Path(c.path)), QString::fromUtf8(c.noFileAt));
  }
  EXPECT_TRUE(FileSystem::IsSocket(Path("socket")));
  EXPECT_FALSE(FileSystem::IsSocket(Path("pipe")));
  // Only Other entries carry a reason, and it must equal what WhyNoFileToRead says for the same
  // path.
  for (const FolderEntry& entry : FileSystem::ListFolder(m_dir.path())) {
    if (entry.kind != FolderEntry::Kind::Other) continue;
    EXPECT_EQ(entry.notAFile, FileSystem::WhyNoFileToRead(Path(entry.name)))
        << qPrintable(entry.name);
  }
  // Had any call above opened the FIFO to read, the writer would have finished within the 300 ms.
  EXPECT_FALSE(writer.waitForFinished(300)) << "the pipe's writer was released";
  // Killed, since otherwise it would wait for a reader forever.
  writer.kill();
  writer.waitForFinished();

  MakeFile("secret.ods", QFile::WriteOwner);
  ASSERT_TRUE(QFile::setPermissions(
      m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ExeOther | QFile::ReadOther));
  const QString secret = Path("secret.ods");
  const auto answer =
      RunUnprivileged([&] { return FileSystem::WhyNoFileToRead(secret).toUtf8(); }, &error);
  if (!answer) GTEST_SKIP() << error.toStdString();
  // The reason carries the system's error text after the fixed wording.
  EXPECT_EQ(*answer, "the file cannot be read (Permission denied)");
}

// A result is moved to a free name, or over a file (a link is replaced, never what it leads
// to), and never over anything else, which stays as it was.
TEST_F(FileSystemTest, MoveIntoPlaceReplacesOnlyFiles) {
  QString error;
  ASSERT_TRUE(MakeNonFileEntry(NonFileEntry::Socket, Path("socket"), &error)) << qPrintable(error);
  // Only root may create a character device, so the "null" case runs only as root.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_TRUE(MakeNonFileEntry(NonFileEntry::CharDevice, Path("null"), &error))
        << qPrintable(error);
  }
  const struct {
    const char* target;
    const char* refusal;  // empty: moved
    const char* typeAfter;
  } cases[] = {
      {"free.html", "", "file"},
      {"plain.ods", "", "file"},
      {"fileLink", "", "file"},
      {"danglingLink", "", "file"},
      {"pipe", "it is a FIFO, not a file, and is never replaced", "fifo"},
      {"socket", "it is a socket, not a file, and is never replaced", "socket"},
      {"folder", "it is a folder, not a file, and is never replaced", "folder"},
      {"deviceLink", "it is a link to a character device, not a file, and is never replaced",
       "link"},
      {"null", "it is a character device, not a file, and is never replaced", "character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    if (QByteArray(c.target) == "null" && !root) continue;  // only root may make a device
    const QString from = Path("staged.html");
    MakeFile("staged.html");
    error.clear();
    const bool moved = FileSystem::MoveIntoPlace(from, Path(c.target), &error);
    // A move succeeds exactly when no refusal is expected.
    EXPECT_EQ(moved, !*c.refusal);
    EXPECT_EQ(error, QString::fromUtf8(c.refusal));
    // A refused target keeps its type, while a link or dangling link is replaced by a plain file.
    EXPECT_EQ(TypeAt(Path(c.target)), QString::fromUtf8(c.typeAfter));
    // The staged file is gone only when it was moved.
    EXPECT_EQ(TypeAt(from), moved ? "missing" : "file");
    // Cleared so the next case stages a fresh file.
    QFile::remove(from);
  }
  // /dev/null is unchanged, so the refused deviceLink never let the move reach its target.
  EXPECT_EQ(TypeAt("/dev/null"), "character device");
  EXPECT_EQ(TypeAt(Path("folder/sub")), "folder");
}

// Any path made only of slashes counts as the root, and the empty path does not.
TEST(RootFolderTest, OnlySlashes) {
  EXPECT_TRUE(FileSystem::IsRootFolder("/"));
  EXPECT_TRUE(FileSystem::IsRootFolder("//"));
  EXPECT_FALSE(FileSystem::IsRootFolder("/tmp/"));
  EXPECT_FALSE(FileSystem::IsRootFolder(""));
}

TEST_F(FileSystemTest, ListsEveryEntryWithItsKindInCaseInsensitiveOrder) {
  using Kind = FolderEntry::Kind;
  MakeFile("B.ODS");
  MakeFile("b.ods");
  // Only the owner may write and nobody may read, so the file is readable only when the test runs
  // as root.
  MakeFile("secret.ods", QFile::WriteOwner);
  // A folder whose name looks like a document is still listed as a Folder.
  ASSERT_TRUE(QDir(m_dir.path()).mkpath("Alpha.ods"));
  const bool root = ::geteuid() == 0;  // who may read everything
  // The expected order ignores case and sorts names that begin with a dot first. A link to a file
  // is listed as a File, while links to folders, dangling links, device links and pipes are listed
  // as Other.
  const QList<std::tuple<QString, Kind, bool>> expected = {
      {".hidden.ods", Kind::File, true},
      {".hiddenFolder", Kind::Folder, false},
      {".hiddenReadOnly.ods", Kind::File, true},
      {"Alpha.ods", Kind::Folder, false},
      {"B.ODS", Kind::File, true},
      {"b.ods", Kind::File, true},
      {"danglingLink", Kind::Other, false},
      {"deviceLink", Kind::Other, false},
      {"fileLink", Kind::File, true},
      {"folder", Kind::Folder, false},
      {"folderLink", Kind::Other, false},
      {"pipe", Kind::Other, false},
      {"plain.ods", Kind::File, true},
      {"readOnly.ods", Kind::File, true},
      {"secret.ods", Kind::File, root},
  };
  QList<std::tuple<QString, Kind, bool>> listed;
  for (const FolderEntry& entry : FileSystem::ListFolder(m_dir.path())) {
    listed.append({entry.name, entry.kind, entry.readable});
  }
  EXPECT_EQ(listed, expected);
  // With a trailing slash the folder still lists its single entry, "sub".
  EXPECT_EQ(FileSystem::ListFolder(Path("folder/")).size(), 1);
  EXPECT_TRUE(FileSystem::ListFolder(Path("folder/sub")).isEmpty());
}

// What a listing ended with, as one word.
template <typename List>
QByteArray Outcome(List list) {
  // A listing that does not throw gives "listed". A FileSystemError is mapped by its kind, and
  // Other falls through to "other".
  try {
    list();
    return "listed";
  } catch (const FileSystemError& failure) {
    switch (failure.kind()) {
      case FileSystemError::Kind::PermissionDenied:
        return "refused";
      case FileSystemError::Kind::PathNotFound:
        return "not found";
      case FileSystemError::Kind::Other:
        break;
    }
    return "other";
  }
}

TEST_F(FileSystemTest, ListingErrorsTellWhy) {
  EXPECT_EQ(Outcome([&] { FileSystem::ListFolder(Path("missing")); }), "not found");
  // A plain file asked to be listed as a folder counts as not found.
  EXPECT_EQ(Outcome([&] { FileSystem::ListFolder(Path("plain.ods")); }), "not found");
  EXPECT_EQ(Outcome([&] { FileSystem::ListFolder(Path("danglingLink")); }), "not found");
  EXPECT_EQ(Outcome([&] { FileSystem::ListFolder(""); }), "not found");

  ASSERT_TRUE(QFile::setPermissions(
      m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ExeOther | QFile::ReadOther));
  // The folder is left open only to its owner, so the other user is refused.
  ASSERT_TRUE(QFile::setPermissions(Path("folder"),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString refused = Path("folder");
  QString error;
  const auto answer = RunUnprivileged(
      [&] {
        // The folder is asked for both with and without a trailing slash, and both must be
        // refused.
        return Outcome([&] { FileSystem::ListFolder(refused); }) + " " +
               Outcome([&] { FileSystem::ListFolder(refused + "/"); });
      },
      &error);
  if (!answer) {
    GTEST_SKIP() << error.toStdString();
  }
  EXPECT_EQ(*answer, "refused refused");
}

// A name that is no UTF-8 (here Latin-1, as old archives hold them) is listed with its bytes,
// and every call takes that name back to the same file.
TEST_F(FileSystemTest, NamesThatAreNoUtf8KeepTheirBytes) {
  const QByteArray root = QFile::encodeName(m_dir.path());
  // The names are made from raw bytes with mkdir and open, so no conversion through QString is
  // involved.
  ASSERT_EQ(::mkdir((root + "/caf\xe9").constData(), 0700), 0);
  const int fd = ::open((root + "/caf\xe9/\xff.ods").constData(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);

  const QList<FolderEntry> top = FileSystem::ListFolder(m_dir.path());
  const auto folder = std::find_if(top.begin(), top.end(), [](const FolderEntry& entry) {
    // Encoding the listed name must give back the exact bytes on disk.
    return NativePath::Encode(entry.name) == "caf\xe9";
  });
  ASSERT_NE(folder, top.end());
  EXPECT_EQ(folder->kind, FolderEntry::Kind::Folder);
  const QString folderPath = m_dir.path() + u'/' + folder->name;
  const QList<FolderEntry> inner = FileSystem::ListFolder(folderPath);
  ASSERT_EQ(inner.size(), 1);
  const QString file = folderPath + u'/' + inner[0].name;
  EXPECT_EQ(NativePath::Encode(file), root + "/caf\xe9/\xff.ods");
  EXPECT_TRUE(inner[0].readable);
  EXPECT_TRUE(FileSystem::IsExistingFile(file));
  EXPECT_TRUE(FileSystem::IsFolder(folderPath));
  EXPECT_EQ(FileSystem::FileSize(file), 3);
  EXPECT_TRUE(FileSystem::LastModified(file).has_value());
  // A path that goes up through ".." and back down must resolve to the same canonical path.
  EXPECT_EQ(FileSystem::CanonicalPath(folderPath + "/../" + folder->name + "/" + inner[0].name),
            FileSystem::CanonicalPath(file));
  EXPECT_FALSE(FileSystem::CanonicalPath(file).isEmpty());

  // The new folders sit under a name derived from the non-UTF-8 one, so MakeFolders and Rename are
  // tested with those bytes too.
  const QString deeper = folderPath + u'/' + inner[0].name + QStringLiteral("-pages/x");
  ASSERT_TRUE(FileSystem::MakeFolders(deeper));
  ASSERT_TRUE(FileSystem::Rename(file, deeper + u'/' + inner[0].name));
  EXPECT_FALSE(FileSystem::PathExists(file));
  EXPECT_EQ(FileSystem::FileSize(deeper + u'/' + inner[0].name), 3);
  QString error;
  EXPECT_TRUE(FileSystem::CanWriteInto(deeper, &error)) << error.toStdString();
  // CanWriteInto writes a probe to test the folder, and it must remove that probe again.
  EXPECT_EQ(FileSystem::ListFolder(deeper).size(), 1);  // the probe is gone again
}

// Removing a tree takes links away but never what they lead to.
TEST_F(FileSystemTest, RemoveTreeFollowsNoLink) {
  ASSERT_TRUE(QDir(m_dir.path()).mkpath("tree/inner/deeper"));
  ASSERT_TRUE(QFile::link(Path("folder"), Path("tree/inner/toFolder")));
  ASSERT_TRUE(QFile::link(Path("plain.ods"), Path("tree/toFile")));
  MakeFile("tree/inner/deeper/x.ods");
  MakeFile("folder/sub/kept.ods");

  // The tree is named with a trailing slash, which RemoveTree accepts.
  EXPECT_TRUE(FileSystem::RemoveTree(Path("tree/")));
  EXPECT_FALSE(FileSystem::PathExists(Path("tree")));
  EXPECT_TRUE(FileSystem::IsExistingFile(Path("folder/sub/kept.ods")));
  EXPECT_TRUE(FileSystem::IsExistingFile(Path("plain.ods")));
  // A link handed in is no tree of ours.
  EXPECT_FALSE(FileSystem::RemoveTree(Path("folderLink")));
  EXPECT_TRUE(FileSystem::IsFolder(Path("folder/sub")));
  // A missing path already counts as removed.
  EXPECT_TRUE(FileSystem::RemoveTree(Path("missing")));
}

// One wildcard case: the pattern, the name it is tried on, and whether they should match.
struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// Google Test uses this to show a failing case as its pattern and name.
void PrintTo(const WildcardCase& c, std::ostream* out) {
  *out << '"' << c.pattern << "\" on \"" << c.name << '"';
}

class WildcardTest : public testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardTest, Matches) {
  EXPECT_EQ(FileSystem::MatchesWildcard(QString::fromUtf8(GetParam().name),
                                        QString::fromUtf8(GetParam().pattern)),
            GetParam().matches);
}

// The cases show that matching ignores case, also for non-ASCII letters, that "*.*" matches names
// without a dot, and that "[ab]" does not match the single letter "a".
INSTANTIATE_TEST_SUITE_P(
    Patterns, WildcardTest,
    testing::Values(WildcardCase{"*.ods", "A.ODS", true}, WildcardCase{"*.ods", "a.ods", true},
                    WildcardCase{"*.ods", "a.odsx", false}, WildcardCase{"*.ods", "ods", false},
                    WildcardCase{"*.ods", "x.ods.ods", true},
                    WildcardCase{"*..ods", "a.ods", false}, WildcardCase{"?", "a", true},
                    WildcardCase{"?", "", false}, WildcardCase{"?", "ab", false},
                    WildcardCase{"a?c", "ABC", true}, WildcardCase{"*.*", "readme", true},
                    WildcardCase{"*.*", "a.b", true}, WildcardCase{"*.*", ".hidden", true},
                    WildcardCase{"*", "", true}, WildcardCase{"*a*b", "xaxxab", true},
                    WildcardCase{"*a*b", "xaxxa", false}, WildcardCase{"*.ÖDS", "straße.öds", true},
                    WildcardCase{"[ab]", "a", false}),
    CaseNames([](const WildcardCase& c) {
      // Each instance is named after its pattern and name, so a failure points to the case.
      return QStringLiteral("%1 on %2").arg(c.pattern, c.name);
    }));

}  // namespace
}  // namespace tessaly
