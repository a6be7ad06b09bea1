/*
 * Tests how pages written by the office are staged in a hidden folder inside the output folder and
 * then moved into place. A StagedOutput is built on an output folder and names its staging folder
 * at once; Prepare sweeps staging folders left by ended runs and creates its own; pages and
 * pictures are then written at StorePathOf and Folder; Commit moves the listed pages with their
 * own pictures and rewrites their links; Clear removes the staging folder. Commit moves all or
 * nothing and refuses any target that is not a plain file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <ostream>

#include "conversion/output/StagedOutput.h"
#include "office/OfficeTypes.h"
#include "tests/support/NonFileEntries.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

class StagedOutputTest : public ::testing::Test {
 protected:
  // A temporary folder that cannot be created would make every path below meaningless, so each
  // test stops here.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const QString& relative) const { return m_dir.filePath(relative); }
  QTemporaryDir m_dir;
};

TEST_F(StagedOutputTest, OnlyRealFoldersOfThisMachinesEndedRunsOfThisUserAreSwept) {
  ASSERT_TRUE(QDir().mkpath(Path("out")) && QDir().mkpath(Path("victim")));
  ASSERT_TRUE(WriteAll(Path("victim/keep.txt"), "mine"));
  // This machine's part of a staging folder's name, as a run here makes it.
  StagedOutput probe(Path("out"));
  // The name is a dot, "tessaly-", 16 hex digits for the machine, the decimal process id, then 16
  // more hex digits; the first two groups are captured to build foreign names below.
  const auto name =
      QRegularExpression(QStringLiteral("^\\.tessaly-([0-9a-f]{16})-(\\d+)-[0-9a-f]{16}$"))
          .match(QFileInfo(probe.Folder()).fileName());
  ASSERT_TRUE(name.hasMatch()) << qPrintable(probe.Folder());
  ASSERT_EQ(name.captured(2).toLongLong(), QCoreApplication::applicationPid());
  const QString here = name.captured(1);
  // Either fixed value works, as long as it differs from this machine's part, so the folder built
  // with it is surely foreign.
  const QString otherMachine = QStringLiteral("0123456789abcdef") == here
                                   ? QStringLiteral("fedcba9876543210")
                                   : QStringLiteral("0123456789abcdef");
  // Every name from here ends in the same 16 digits; the cases replace part of them so that each
  // case gets its own folder.
  const auto named = [](const QString& machine, qint64 pid) {
    return QStringLiteral(".tessaly-%1-%2-00000000deadbeef").arg(machine).arg(pid);
  };
  // Used as the process id of a run taken to have ended, as the cases that expect a sweep show.
  constexpr qint64 kEnded = 999999999;
  enum Kind { Folder, LinkToVictim, FolderOfAnotherUser, FolderHoldingALink };
  const struct {
    QString name;
    Kind kind;
    bool swept;
  } cases[] = {
      {named(here, kEnded), Folder, true},
      {named(here, kEnded).replace("deadbeef", "0000beef"), FolderHoldingALink, true},
      {named(here, kEnded).replace("deadbeef", "00000001"), LinkToVictim, false},
      {named(here, 1), Folder, false},  // a run that is alive
      {named(otherMachine, kEnded), Folder, false},
      {QStringLiteral(".tessaly-999999999-1"), Folder, false},  // whose machine, unknown
      {QStringLiteral(".tessaly-999999998-1"), LinkToVictim, false},
      {named(here, kEnded).replace("deadbeef", "00000002"), FolderOfAnotherUser, false},
  };
  // Links are made to a real folder holding a file that must survive; folders get a nested page so
  // the sweep must remove whole trees.
  for (const auto& c : cases) {
    const QString path = Path("out/" + c.name);
    if (c.kind == LinkToVictim) {
      ASSERT_TRUE(QFile::link(Path("victim"), path));
      continue;
    }
    ASSERT_TRUE(QDir().mkpath(path + "/sub"));
    ASSERT_TRUE(WriteAll(path + "/sub/page.html", "<html>"));
    if (c.kind == FolderHoldingALink) {
      ASSERT_TRUE(QFile::link(Path("victim"), path + "/victim"));
    }
    // Handing the folder to another owner needs root; without root this case is skipped when
    // checked.
    if (c.kind == FolderOfAnotherUser && ::geteuid() == 0) {
      ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
  }

  probe.Prepare();
  // exists() follows links, so a link left behind would read as gone if isSymLink were not also
  // checked.
  for (const auto& c : cases) {
    if (c.kind == FolderOfAnotherUser && ::geteuid() != 0) continue;  // cannot be made here
    EXPECT_EQ(
        !QFileInfo(Path("out/" + c.name)).exists() && !QFileInfo(Path("out/" + c.name)).isSymLink(),
        c.swept)
        << qPrintable(c.name);
  }
  // Neither a staging name that is a link nor a link inside a swept folder may lead the sweep into
  // the linked folder.
  EXPECT_EQ(ReadAll(Path("victim/keep.txt")), "mine");
  EXPECT_TRUE(QFileInfo(probe.Folder()).isDir());
}

TEST_F(StagedOutputTest, CommitMovesThePagesAndTheirPicturesOnlyAndAllOrNone) {
  StagedOutput staged(m_dir.path());
  staged.Prepare();
  const QString folderName = QFileInfo(staged.Folder()).fileName();
  // As the office writes a page stored with its place as base: its picture is linked as
  // lying in the private folder.
  ASSERT_TRUE(
      WriteAll(staged.StorePathOf(Path("a.html")),
               "<img src=\"" + folderName.toUtf8() + "/a_html_1f.png\"> <img src=\"../up.png\">"));
  // The picture lies beside the stored page inside the staging folder, under the name its link
  // uses after the prefix.
  ASSERT_TRUE(WriteAll(staged.Folder() + "/a_html_1f.png", "picture"));
  ASSERT_TRUE(WriteAll(staged.StorePathOf(Path("b.html")), "<p>b</p>"));
  // Not this store's: an office's temporary file and another page's picture.
  ASSERT_TRUE(WriteAll(staged.Folder() + "/lu1234abc.tmp", "half"));
  ASSERT_TRUE(WriteAll(staged.Folder() + "/c_html_2e.png", "other"));

  // A page that was never written: nothing moves.
  EXPECT_THROW(staged.Commit({Path("a.html"), Path("missing.html")}), OfficeError);
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList());

  staged.Commit({Path("a.html"), Path("b.html")});
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files),
            (QStringList{"a.html", "a_html_1f.png", "b.html"}));
  // Only the prefix naming the staging folder is dropped; a link that climbs out with ../ is kept
  // as written.
  EXPECT_EQ(ReadAll(Path("a.html")), "<img src=\"a_html_1f.png\"> <img src=\"../up.png\">");
  EXPECT_EQ(ReadAll(Path("b.html")), "<p>b</p>");
  staged.Clear();
  // Hidden entries are listed too, so a staging folder that Clear left behind would show up here.
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"a.html", "a_html_1f.png", "b.html"}));
}

// A page or picture whose place holds something that is no file (as root: even a device)
// fails the commit with why, moves nothing, and leaves that thing as it was; a file there
// is replaced.
TEST_F(StagedOutputTest, CommitNeverReplacesWhatIsNoFile) {
  // Each kind of entry comes with the words the error message must use for it.
  const QList<std::pair<NonFileEntry, const char*>> cases = {
      {NonFileEntry::Fifo, "a FIFO"},
      {NonFileEntry::Socket, "a socket"},
      {NonFileEntry::Folder, "a folder"},
      {NonFileEntry::LinkToDevice, "a link to a character device"},
      {NonFileEntry::CharDevice, "a character device"},
  };
  for (const auto& [kind, told] : cases) {
    SCOPED_TRACE(NameOf(kind).toStdString());
    if (kind == NonFileEntry::CharDevice && ::geteuid() != 0) continue;  // root only
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString page = dir.filePath("p.html");
    const QString picture = dir.filePath("q_html_1f.png");
    // An older file that Commit would replace is listed first, so its text shows whether any move
    // happened before the refusal.
    ASSERT_TRUE(WriteAll(dir.filePath("kept.html"), "older"));
    // The special entry sits first where the page goes, then where the picture goes, so both kinds
    // of target are checked.
    for (const bool onPicture : {false, true}) {
      const QString special = onPicture ? picture : page;
      QString error;
      ASSERT_TRUE(MakeNonFileEntry(kind, special, &error)) << qPrintable(error);
      // The type is recorded beforehand so the check after the failure can show the entry was left
      // as it was.
      const QString type = TypeAt(special);
      StagedOutput staged(dir.path());
      staged.Prepare();
      ASSERT_TRUE(WriteAll(staged.StorePathOf(page), "<p>p</p>"));
      ASSERT_TRUE(WriteAll(staged.StorePathOf(dir.filePath("q.html")), "<img>"));
      ASSERT_TRUE(WriteAll(staged.Folder() + "/q_html_1f.png", "picture"));
      ASSERT_TRUE(WriteAll(staged.StorePathOf(dir.filePath("kept.html")), "newer"));
      try {
        staged.Commit({dir.filePath("kept.html"), page, dir.filePath("q.html")});
        ADD_FAILURE() << "committed over " << qPrintable(special);
      } catch (const OfficeError& failure) {
        EXPECT_EQ(failure.what(), QStringLiteral("Cannot write %1: it is %2, not a file, and is "
                                                 "never replaced.")
                                      .arg(special, QString::fromLatin1(told))
                                      .toStdString());
      }
      EXPECT_EQ(TypeAt(special), type);
      EXPECT_EQ(ReadAll(dir.filePath("kept.html")), "older");
      // The other target, a plain place, must also stay empty, which shows nothing was moved.
      EXPECT_EQ(TypeAt(onPicture ? page : picture), "missing");
      staged.Clear();
      // A FIFO, socket, link or device is removed with unlink and a folder with rmdir, so the next
      // pass starts in an empty place.
      ASSERT_EQ(::unlink(QFile::encodeName(special).constData()) == 0 ||
                    ::rmdir(QFile::encodeName(special).constData()) == 0,
                true);
    }
  }
}

TEST_F(StagedOutputTest, APageStoredWithoutItsPlaceAsBaseGetsItsLinksAsFromThere) {
  StagedOutput staged(m_dir.path());
  staged.Prepare();
  // As the office writes a page saved into the private folder: links to files elsewhere
  // climb from there; its own picture lies beside it. Text that looks like a link is text.
  const QByteArray stored =
      "<body background=\"../../bg.png\"><table><tr><td>src=&quot;../text&quot;</td>"
      "<td><img src=\"../pic.png\" width=7><img src='../sub/b.png'>"
      "<img src=\"a_html_1f.png\"><img src=\"http://example.org/../x.png\">"
      "<a href=\"../doc.ods\">doc</a></td></tr></table>";
  ASSERT_TRUE(WriteAll(staged.StorePathOf(Path("a.html")), stored));
  ASSERT_TRUE(WriteAll(staged.Folder() + "/a_html_1f.png", "picture"));
  // With this mode each link that climbs loses one "../" because the page moves up out of the
  // staging folder: "../../bg.png" becomes "../bg.png" and "../pic.png" becomes "pic.png". Links
  // without "../", absolute URLs, escaped text in cells, and the href kept in the expected page
  // are all left as they are.
  staged.Commit({Path("a.html")}, StagedOutput::Links::AsFromTheFolder);
  EXPECT_EQ(ReadAll(Path("a.html")).toStdString(),
            "<body background=\"../bg.png\"><table><tr><td>src=&quot;../text&quot;</td>"
            "<td><img src=\"pic.png\" width=7><img src='sub/b.png'>"
            "<img src=\"a_html_1f.png\"><img src=\"http://example.org/../x.png\">"
            "<a href=\"../doc.ods\">doc</a></td></tr></table>");
  EXPECT_EQ(ReadAll(Path("a_html_1f.png")), "picture");
}

TEST_F(StagedOutputTest, NamesDifferForEveryFolderAndAreTakenNewOnly) {
  StagedOutput first(m_dir.path());
  StagedOutput second(m_dir.path());
  // Each object takes its name when it is built, before Prepare, so two built on the same folder
  // already differ.
  EXPECT_NE(first.Folder(), second.Folder());
  // A name that is there already is not taken over.
  ASSERT_TRUE(QDir().mkpath(first.Folder()));
  // Prepare only creates a new folder; finding one already under its name is an error, not a
  // reuse.
  EXPECT_THROW(first.Prepare(), OfficeError);
  second.Prepare();
  EXPECT_TRUE(QFileInfo(second.Folder()).isDir());
  // Others may neither read nor write the staging folder.
  EXPECT_EQ(QFileInfo(second.Folder()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
}

}  // namespace
}  // namespace tessaly
