/*
 * Tests FolderScanner over real trees in a scratch folder. CollectSubfolders extends a list of
 * start entries in place with the folders below them, level by level, calling a yield callback and
 * sending failures to a sink. ListFolderFiles names the matching files of one folder, and
 * HasUnsafeChars classifies names. The fixture builds trees and converts paths between relative
 * and absolute form. It also counts yields and failures, so tests can check walk order, what is
 * left out, and how a throwing yield or a refused folder is handled. Tests that need refused
 * folders run their work unprivileged and skip when that cannot be arranged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <ostream>
#include <stdexcept>

#include "joblist/FolderScanner.h"
#include "platform/FileSystem.h"
#include "tests/support/CaseNames.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/UnprivilegedRun.h"

namespace tessaly {
namespace {

// Real trees in a temporary folder; results are shown relative to it.
class FolderScannerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // A trailing separator lets Absolute prepend and Relative strip the root with plain string
    // operations.
    m_root = m_dir.path() + u'/';
  }

  void MakeFolders(const QStringList& relativePaths) {
    for (const QString& path : relativePaths) {
      ASSERT_TRUE(QDir(m_root).mkpath(path)) << path.toStdString();
    }
  }

  void MakeFile(const QString& relativePath) {
    QFile file(m_root + relativePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relativePath.toStdString();
  }

  QStringList Absolute(const QStringList& relative) const {
    QStringList paths;
    for (const QString& path : relative) {
      paths.append(m_root + path);
    }
    return paths;
  }

  // Paths outside the root, such as "/proc/", are returned unchanged.
  QStringList Relative(const QStringList& absolute) const {
    QStringList paths;
    for (const QString& path : absolute) {
      paths.append(path.startsWith(m_root) ? path.mid(m_root.size()) : path);
    }
    return paths;
  }

  // Walks from the given start entries (relative, each ending in "/").
  QStringList Scan(const QStringList& startEntries) {
    // Start entries are made absolute; CollectSubfolders then appends to this same list.
    QStringList folders = Absolute(startEntries);
    FolderScanner scanner(Failures(), [this] { ++m_yields; });
    scanner.CollectSubfolders(folders, true);
    return Relative(folders);
  }

  // Every failure is collected rather than failing the test at once, so tests assert on the count
  // and content afterwards.
  FailedStepSink Failures() {
    return [this](const FailedStep& failed) { m_failed.append(failed); };
  }

  ScratchFolder m_dir;
  QString m_root;
  QList<FailedStep> m_failed;
  // Incremented by every yield in Scan; ScannerFailureTest counts its own calls instead.
  int m_yields = 0;
};

TEST_F(FolderScannerTest, WalksBreadthFirstAndYieldsForEveryFolderAndEntry) {
  MakeFolders({"A/B/D", "A/C"});
  // The file adds neither a folder nor a yield, so the count stays 4 + 3 + 4 = 11.
  MakeFile("A/file.ods");
  EXPECT_EQ(Scan({"A/"}), (QStringList{"A/", "A/B/", "A/C/", "A/B/D/"}));
  // Four folders examined, three subfolder entries seen, four appended folders checked
  // (D on the level above it, then B, C and D at the top).
  EXPECT_EQ(m_yields, 11);
  EXPECT_TRUE(m_failed.isEmpty());
}

TEST_F(FolderScannerTest, StartFolderWithoutSubfoldersStaysAlone) {
  MakeFolders({"A"});
  MakeFile("A/only.ods");
  EXPECT_EQ(Scan({"A/"}), QStringList{"A/"});
}

TEST_F(FolderScannerTest, GroupsLevelsByParentAndKeepsStartEntriesThatAreNoFolders) {
  MakeFolders({"A/B/D", "E/F"});
  MakeFile("file.ods");
  // Start entries stay in their given order, even a missing one or a file. Each level below is
  // grouped by parent in that order, so A/B comes before E/F, and A/B/D comes last.
  EXPECT_EQ(Scan({"A/", "missing/", "file.ods/", "E/"}),
            (QStringList{"A/", "missing/", "file.ods/", "E/", "A/B/", "E/F/", "A/B/D/"}));
}

TEST_F(FolderScannerTest, SiblingsInCaseInsensitiveOrderHiddenOnesIncluded) {
  MakeFolders({"A/b2", "A/B1", "A/.hidden/x", "A/a3"});
  // Order ignores case, so a3 < B1 < b2. A hidden folder is not skipped and sorts first, because
  // '.' precedes the letters.
  EXPECT_EQ(Scan({"A/"}),
            (QStringList{"A/", "A/.hidden/", "A/a3/", "A/B1/", "A/b2/", "A/.hidden/x/"}));
}

TEST_F(FolderScannerTest, LeavesOutUnsafeNamesAndFolderLinksWithEverythingBelow) {
  // Control characters, tab, DEL, a C1 code and '?' mark names to drop together with their
  // subfolder "in". Umlauts, ½ and the no-break space are kept.
  MakeFolders({"A/ok/in", QString::fromUtf8("A/Grüße ½/in"), QString::fromUtf8("A/nbsp\u00A0/in"),
               "A/ctl\x01/in", "A/tab\t/in", "A/what?/in", QString::fromUtf8("A/c1\u0085/in"),
               "A/del\x7F/in"});
  // A link back to A would loop forever if followed; the scan neither lists it nor walks it.
  ASSERT_TRUE(QFile::link(m_root + "A", m_root + "A/loop"));
  EXPECT_EQ(Scan({"A/"}),
            (QStringList{"A/", QString::fromUtf8("A/Grüße ½/"), QString::fromUtf8("A/nbsp\u00A0/"),
                         "A/ok/", QString::fromUtf8("A/Grüße ½/in/"),
                         QString::fromUtf8("A/nbsp\u00A0/in/"), "A/ok/in/"}));
}

TEST_F(FolderScannerTest, DoesNotListFoldersWhosePathReaches260Characters) {
  // Entries of 259 and 260 characters: only the shorter one is listed.
  const int room = 260 - int((m_root + "A/").size()) - 1;
  ASSERT_GT(room, 2);
  const QString fits = QString(room - 1, u'f');
  const QString tooLong = QString(room, u'l');
  MakeFolders({"A/" + fits + "/in", "A/" + tooLong + "/in"});
  EXPECT_EQ(Scan({"A/"}),
            (QStringList{"A/", "A/" + fits + "/", "A/" + tooLong + "/", "A/" + fits + "/in/"}));
}

TEST_F(FolderScannerTest, TidiesDoubledSeparatorsOfAStartEntry) {
  MakeFolders({"A/B"});
  // The start entry becomes root + "/A/" and stays as given, while the folder found below it has a
  // single separator.
  EXPECT_EQ(Scan({"/A/"}), (QStringList{"/A/", "A/B/"}));
}

// Linux's system folders: the trash folders and the kernel's file systems are passed over
// with everything below them; a start entry that is one stays, but is not walked.
TEST_F(FolderScannerTest, PassesOverTrashFoldersAndKernelFileSystems) {
  // .Trash-1000 and .Trash are trash names, and data/Trash is the trash of the data home set
  // below. .Trashy only resembles one, so it is walked.
  MakeFolders({"A/.Trash-1000/files/x", "A/.Trash/1000", "A/data/Trash/files", "A/data/kept",
               "A/.Trashy/in"});
  // Points the data home into the tree for this test only, so the scanner treats A/data/Trash as
  // the user's trash.
  const ScopedEnvironment dataHome("XDG_DATA_HOME", QFile::encodeName(m_root + "A/data"));
  EXPECT_EQ(Scan({"A/"}),
            (QStringList{"A/", "A/.Trashy/", "A/data/", "A/.Trashy/in/", "A/data/kept/"}));
  EXPECT_EQ(Scan({"A/.Trash-1000/"}), QStringList{"A/.Trash-1000/"});
  // The kernel file system check is made only where the mount table can be read.
  if (QFile::exists(QStringLiteral("/proc/self/mountinfo"))) {
    EXPECT_EQ(Scan({"/proc/"}), QStringList{"/proc/"});
  }
  EXPECT_TRUE(m_failed.isEmpty());
}

struct ThrowingYieldCase {
  int failingCall;
  QStringList expected;
  // Zero means the failure must not reach the sink at all.
  int reportedStep;  // 0: nothing reported
};

class ScannerFailureTest : public FolderScannerTest,
                           public testing::WithParamInterface<ThrowingYieldCase> {};

// In the tree A/B the yields come at: 1 examining A, 2 seeing B, 3 examining B,
// 4 appending B.
TEST_P(ScannerFailureTest, ReportsOnlyOutsideTheListingAndGoesOn) {
  MakeFolders({"A/B"});
  QStringList folders = Absolute({"A/"});
  int calls = 0;
  // Throws on one chosen call to the yield; every other call does nothing.
  FolderScanner scanner(Failures(), [&] {
    if (++calls == GetParam().failingCall) {
      throw std::runtime_error("The event loop failed");
    }
  });
  scanner.CollectSubfolders(folders, true);

  EXPECT_EQ(Relative(folders), GetParam().expected);
  if (GetParam().reportedStep == 0) {
    EXPECT_TRUE(m_failed.isEmpty());
  } else {
    ASSERT_EQ(m_failed.size(), 1);
    EXPECT_EQ(m_failed[0].description, "The event loop failed");
    EXPECT_EQ(m_failed[0].location, FolderScanner::kLocation);
    EXPECT_EQ(m_failed[0].step, GetParam().reportedStep);
  }
}

// A throw at calls 1 or 2 quietly loses B, and one at call 3 keeps it; none of these is reported.
// Only a throw at call 4 is reported, as step 156. In all four cases CollectSubfolders itself
// returns normally.
INSTANTIATE_TEST_SUITE_P(Yields, ScannerFailureTest,
                         testing::Values(ThrowingYieldCase{1, {"A/"}, 0},
                                         ThrowingYieldCase{2, {"A/"}, 0},
                                         ThrowingYieldCase{3, {"A/", "A/B/"}, 0},
                                         ThrowingYieldCase{4, {"A/", "A/B/"}, 156}),
                         CaseNames([](const ThrowingYieldCase& c) {
                           return QStringLiteral("failing call %1").arg(c.failingCall);
                         }));

TEST_F(FolderScannerTest, RefusedFoldersAreDroppedQuietly) {
  MakeFolders({"A/R1/hidden", "A/S/T", "A/R2", "X/Y"});
  // Owner-only access locks these three folders against the unprivileged user.
  for (const char* refused : {"A/R1", "A/R2", "X"}) {
    ASSERT_TRUE(QFile::setPermissions(m_root + refused,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  // Reachable for the unprivileged user, who cannot open the three folders above.
  ASSERT_TRUE(QFile::setPermissions(
      m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadOther | QFile::ExeOther));
  QString error;
  const auto answer = RunUnprivileged(
      [this] {
        QByteArray lines;
        for (const QStringList& start :
             {QStringList{"A/"}, QStringList{"X/"}, QStringList{"X/", "A/"}}) {
          lines += Scan(start).join(u' ').toUtf8() + '\n';
        }
        try {
          // Listing a refused folder throws rather than returning empty; the test records which
          // kind of error arrived.
          FolderScanner::ListFolderFiles(m_root + "X", "*.*");
          lines += "listed";
        } catch (const FileSystemError& failure) {
          lines += failure.kind() == FileSystemError::Kind::PermissionDenied ? "refused" : "other";
        }
        // No failure of the three walks reached the sink.
        lines += '\n' + QByteArray::number(m_failed.size());
        return lines;
      },
      &error);
  if (!answer) {
    GTEST_SKIP() << error.toStdString();
  }
  EXPECT_EQ(QString::fromUtf8(*answer).split(u'\n'),
            (QStringList{"A/ A/S/ A/S/T/", "", "A/ A/S/ A/S/T/", "refused", "0"}));
}

TEST_F(FolderScannerTest, ListFolderFilesReturnsEveryMatchingFileInCaseInsensitiveOrder) {
  MakeFolders({"F/dir.ods"});
  QStringList expected{".hidden.ods"};
  for (int i = 0; i < 150; ++i) {
    // Case alternates in both stem and extension, so a case-sensitive sort or match would give a
    // different list.
    expected.append(QStringLiteral("%1ile%2.%3")
                        .arg(i % 2 ? "f" : "F")
                        .arg(i, 3, 10, QChar(u'0'))
                        .arg(i % 3 ? "ods" : "ODS"));
  }
  // Files are created in reverse, so directory order alone cannot produce the expected order.
  for (auto name = expected.crbegin(); name != expected.crend(); ++name) {
    MakeFile("F/" + *name);
  }
  MakeFile("F/notes.txt");
  // The dangling link dead.ods matches the pattern but is no file; the folder dir.ods is not one
  // either.
  ASSERT_TRUE(QFile::link(m_root + "F/gone", m_root + "F/dead.ods"));

  const QStringList names = FolderScanner::ListFolderFiles(m_root + "F", "*.ods");
  EXPECT_EQ(names.size(), 151);
  EXPECT_EQ(names, expected);
  // A trailing separator on the folder gives the same result.
  EXPECT_EQ(FolderScanner::ListFolderFiles(m_root + "F/", "*.ods"), expected);
}

TEST_F(FolderScannerTest, ListFolderFilesOnEmptyOrMissingFolders) {
  MakeFolders({"empty", "one"});
  MakeFile("one/readme");
  EXPECT_EQ(FolderScanner::ListFolderFiles(m_root + "empty", "*.*"), QStringList{});
  // A missing folder yields an empty list, not an exception.
  EXPECT_EQ(FolderScanner::ListFolderFiles(m_root + "missing", "*.*"), QStringList{});
  EXPECT_EQ(FolderScanner::ListFolderFiles(m_root + "one", "*.*"), QStringList{"readme"});
  EXPECT_EQ(FolderScanner::ListFolderFiles(m_root + "one", "*..ods"), QStringList{});
}

struct NameCase {
  const char* name;
  bool unsafe;
};

// Lets gtest print a failing case as its quoted name.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class UnsafeCharsTest : public testing::TestWithParam<NameCase> {};

TEST_P(UnsafeCharsTest, Classifies) {
  EXPECT_EQ(FolderScanner::HasUnsafeChars(QString::fromUtf8(GetParam().name)), GetParam().unsafe);
}

// Safe cases: non-ASCII letters, emoji, the no-break space and the empty name. Unsafe cases: C0
// controls, DEL, both ends of the C1 range, '?' and the replacement character U+FFFD.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeCharsTest,
                         testing::Values(NameCase{"Reports 2021", false},
                                         NameCase{"~$a.ods", false}, NameCase{"Grüße ½ ÿ", false},
                                         NameCase{"日本語", false},
                                         NameCase{"\U0001F600 smile", false},
                                         NameCase{"nbsp\u00A0", false}, NameCase{"", false},
                                         NameCase{"a\x01", true}, NameCase{"tab\t", true},
                                         NameCase{"line\n", true}, NameCase{"del\x7F", true},
                                         NameCase{"c1\u0080", true}, NameCase{"c1\u009F", true},
                                         NameCase{"why?", true}, NameCase{"bad\uFFFD", true}),
                         CaseNames([](const NameCase& c) { return QString::fromUtf8(c.name); }));

TEST(UnsafeCharsTest, TextThatTheFileSystemCannotHoldIsUnsafe) {
  // A lone surrogate is not valid UTF-16, so the name cannot be encoded for the file system.
  const QChar loneSurrogate(char16_t(0xD800));
  EXPECT_TRUE(FolderScanner::HasUnsafeChars(QStringLiteral("a") + loneSurrogate));
}

}  // namespace
}  // namespace tessaly
