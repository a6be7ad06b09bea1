/*
 * Tests how output paths are named and how paths become file URLs. DeriveOutputPath, FolderOf and
 * FileNameOf run under both the Windows and the Linux path rules, CollapseRepeatedSeparators under
 * each set of rules, and FileUrlFromPath is checked against QUrl reading the URL back. Each table
 * row is a small case struct. PrintTo gives gtest a readable line for a failing row, and CaseNames
 * names each instance after its path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>
#include <ostream>

#include "conversion/output/OutputNaming.h"
#include "tests/support/CaseNames.h"
#include "tests/support/QStringPrinter.h"

namespace tessaly {
namespace {

// One row: a source path, the folder choice, the typed folder text and the expected result.
// Results use forward slashes even for Windows sources, e.g. C:\data\report.ods with the source
// folder gives C:/data/report.html.
struct DeriveCase {
  const char* source;
  OutputChoice choice;
  const char* folderText;
  const char* expected;
};

// gtest calls this to print a row. The array holds three names, so the lookup covers only choice
// values 0 to 2.
void PrintTo(const DeriveCase& c, std::ostream* out) {
  static const char* const kChoices[] = {"Option1", "Option2", "Neither"};
  *out << c.source << " | " << kChoices[static_cast<int>(c.choice)] << " \"" << c.folderText
       << "\"";
}

// There are two fixtures so that one row shape can run under each set of path rules, each
// instantiation below feeding its own table.
class WindowsDeriveTest : public testing::TestWithParam<DeriveCase> {};
class LinuxDeriveTest : public testing::TestWithParam<DeriveCase> {};

// The UTF-8 literals become QString before the call, so rows with non-ASCII names compare as text.
TEST_P(WindowsDeriveTest, GivesOutputPath) {
  const DeriveCase& c = GetParam();
  EXPECT_EQ(DeriveOutputPath(QString::fromUtf8(c.source), c.choice, QString::fromUtf8(c.folderText),
                             kWindowsPathRules),
            QString::fromUtf8(c.expected));
}

TEST_P(LinuxDeriveTest, GivesOutputPath) {
  const DeriveCase& c = GetParam();
  EXPECT_EQ(DeriveOutputPath(QString::fromUtf8(c.source), c.choice, QString::fromUtf8(c.folderText),
                             kLinuxPathRules),
            QString::fromUtf8(c.expected));
}

// Short aliases keep each table row on one line. O1 picks the typed folder, O2 the source's own
// folder.
constexpr auto O1 = OutputChoice::ChosenFolder;
constexpr auto O2 = OutputChoice::SourceFolder;
constexpr auto None = OutputChoice::Neither;

// A typed folder with one, no or two trailing separators gives the same path. Only the last
// extension is replaced, and a bare or trailing-dot name just gains .html. A dot in a folder name
// (release.2) starts no extension. A \\srv\share path comes out as /srv/share.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsDeriveTest,
    testing::Values(DeriveCase{R"(C:\data\report.ods)", O2, "", "C:/data/report.html"},
                    DeriveCase{R"(C:\data\report.ods)", O1, R"(D:\out\)", "D:/out/report.html"},
                    DeriveCase{R"(C:\data\report.ods)", O1, R"(D:\out)", "D:/out/report.html"},
                    DeriveCase{R"(C:\data\report.ods)", O1, R"(D:\out\\)", "D:/out/report.html"},
                    DeriveCase{R"(C:\data\q1.final.ods)", O2, "", "C:/data/q1.final.html"},
                    DeriveCase{R"(C:\data\readme)", O2, "", "C:/data/readme.html"},
                    DeriveCase{R"(C:\release.2\data)", O2, "", "C:/release.2/data.html"},
                    DeriveCase{R"(\\srv\share\a.ods)", O2, "", "/srv/share/a.html"},
                    DeriveCase{R"(C:\data\report.ods)", None, R"(D:\out)", "C:/data/report.html"},
                    // Text1 counts only when Option1 is selected.
                    DeriveCase{R"(C:\data\report.ods)", O2, R"(D:\out)", "C:/data/report.html"},
                    DeriveCase{R"(C:\data\report.)", O2, "", "C:/data/report.html"},
                    // A leading dot hides the name and starts no extension.
                    DeriveCase{R"(C:\data\.budget)", O2, "", "C:/data/.budget.html"},
                    DeriveCase{R"(C:\data\.budget.ods)", O1, R"(D:\out)", "D:/out/.budget.html"},
                    DeriveCase{R"(C:\.data\.budget)", None, "", "C:/.data/.budget.html"}),
    CaseNames([](const DeriveCase& c) { return QString::fromUtf8(c.source); }));

INSTANTIATE_TEST_SUITE_P(
    Table, LinuxDeriveTest,
    testing::Values(DeriveCase{"/home/ann/report.ods", O2, "", "/home/ann/report.html"},
                    DeriveCase{"/home/ann/report.ods", O1, "/tmp/out/", "/tmp/out/report.html"},
                    DeriveCase{"/home/ann/report.ods", O1, "/tmp/out", "/tmp/out/report.html"},
                    DeriveCase{"/home/ann/report.ods", O1, "/tmp/out//", "/tmp/out/report.html"},
                    DeriveCase{"//home/ann/report.ods", O2, "", "/home/ann/report.html"},
                    DeriveCase{"///home/ann/report.ods", O2, "", "/home/ann/report.html"},
                    DeriveCase{"/home/ann/report.ods", O1, "//tmp/out", "/tmp/out/report.html"},
                    DeriveCase{"/home/ann/q1.final.v2.ods", O2, "", "/home/ann/q1.final.v2.html"},
                    DeriveCase{"/home/ann/release.2/data", O2, "", "/home/ann/release.2/data.html"},
                    DeriveCase{"/home/ann/readme", O1, "/tmp/out", "/tmp/out/readme.html"},
                    DeriveCase{"/home/ann/.budget", O2, "", "/home/ann/.budget.html"},
                    DeriveCase{"/home/ann/.budget", O1, "/tmp/out", "/tmp/out/.budget.html"},
                    DeriveCase{"/home/ann/.budget.ods", O2, "", "/home/ann/.budget.html"},
                    DeriveCase{"/home/ann/..budget", O2, "", "/home/ann/..budget.html"},
                    DeriveCase{"/home/ann/..budget.ods", O2, "", "/home/ann/..budget.html"},
                    DeriveCase{"/home/.ann/.budget", None, "", "/home/.ann/.budget.html"},
                    DeriveCase{"/home/ann/Grüße 1/日本.ods", O2, "", "/home/ann/Grüße 1/日本.html"},
                    // A backslash is an ordinary character in a Linux name.
                    DeriveCase{R"(/home/ann/a\\b.ods)", O2, "", R"(/home/ann/a\\b.html)"},
                    DeriveCase{"/home/ann/report.ods", None, "/tmp/out", "/home/ann/report.html"},
                    DeriveCase{"//home//ann/report.ods", None, "", "/home/ann/report.html"}),
    CaseNames([](const DeriveCase& c) { return QString::fromUtf8(c.source); }));

// The rules are held by pointer, so every row refers to the shared kWindowsPathRules or
// kLinuxPathRules constant.
struct CollapseCase {
  const PathRules* rules;
  const char* path;
  const char* expected;
};

// A row is labelled windows when its rules have networkPrefix set, and linux otherwise.
void PrintTo(const CollapseCase& c, std::ostream* out) {
  *out << (c.rules->networkPrefix ? "windows " : "linux ") << '"' << c.path << '"';
}

class CollapseTest : public testing::TestWithParam<CollapseCase> {};

TEST_P(CollapseTest, ReducesSeparators) {
  const CollapseCase& c = GetParam();
  EXPECT_EQ(CollapseRepeatedSeparators(QString::fromUtf8(c.path), *c.rules),
            QString::fromUtf8(c.expected));
}

// Under Windows rules a leading run of backslashes of any length becomes exactly two, so a lone
// backslash grows to two. Inside the path two backslashes become one, while three or four become
// two. Forward slashes are left untouched.
INSTANTIATE_TEST_SUITE_P(
    Windows, CollapseTest,
    testing::Values(CollapseCase{&kWindowsPathRules, "", ""},
                    CollapseCase{&kWindowsPathRules, R"(\)", R"(\\)"},
                    CollapseCase{&kWindowsPathRules, R"(\\\\\)", R"(\\)"},
                    CollapseCase{&kWindowsPathRules, R"(\a\b)", R"(\\a\b)"},
                    CollapseCase{&kWindowsPathRules, R"(\\\srv\x)", R"(\\srv\x)"},
                    CollapseCase{&kWindowsPathRules, R"(C:\a\\b)", R"(C:\a\b)"},
                    CollapseCase{&kWindowsPathRules, R"(C:\a\\\b)", R"(C:\a\\b)"},
                    CollapseCase{&kWindowsPathRules, R"(C:\a\\\\b)", R"(C:\a\\b)"},
                    CollapseCase{&kWindowsPathRules, R"(\\srv\\\\x)", R"(\\srv\\x)"},
                    CollapseCase{&kWindowsPathRules, "C:/a//b", "C:/a//b"}),
    CaseNames([](const CollapseCase& c) { return QString::fromUtf8(c.path); }));

// Under Linux rules a leading run of slashes of any length becomes one. Inside the path two
// slashes become one, while three or four become two. Backslashes are ordinary characters and are
// kept.
INSTANTIATE_TEST_SUITE_P(Linux, CollapseTest,
                         testing::Values(CollapseCase{&kLinuxPathRules, "", ""},
                                         CollapseCase{&kLinuxPathRules, "/", "/"},
                                         CollapseCase{&kLinuxPathRules, "////", "/"},
                                         CollapseCase{&kLinuxPathRules, "//srv/x", "/srv/x"},
                                         CollapseCase{&kLinuxPathRules, "///srv/x", "/srv/x"},
                                         CollapseCase{&kLinuxPathRules, "a//b", "a/b"},
                                         CollapseCase{&kLinuxPathRules, "/a///b", "/a//b"},
                                         CollapseCase{&kLinuxPathRules, "/a////b", "/a//b"},
                                         CollapseCase{&kLinuxPathRules, R"(/a\\b)", R"(/a\\b)"}),
                         CaseNames([](const CollapseCase& c) {
                           return QString::fromUtf8(c.path);
                         }));

// FolderOf keeps the last separator and FileNameOf takes what follows it. A path ending in a
// separator has an empty file name, and a path with no separator is all file name.
TEST(PathPartsTest, SplitAtTheLastSeparator) {
  EXPECT_EQ(FileNameOf(R"(C:\data\report.ods)", kWindowsPathRules), "report.ods");
  EXPECT_EQ(FolderOf(R"(C:\data\report.ods)", kWindowsPathRules), R"(C:\data\)");
  EXPECT_EQ(FileNameOf("/home/ann/", kLinuxPathRules), "");
  EXPECT_EQ(FolderOf("/home/ann/", kLinuxPathRules), "/home/ann/");
  EXPECT_EQ(FileNameOf("report.ods", kLinuxPathRules), "report.ods");
  EXPECT_EQ(FolderOf("report.ods", kLinuxPathRules), "");
  // Linux is the default, so a backslash splits nothing there.
  EXPECT_EQ(FileNameOf(R"(C:\data\report.ods)"), R"(C:\data\report.ods)");
}

// A 40,000-character folder checks that neither the split nor the derived path is cut short.
TEST(PathPartsTest, NoLengthLimit) {
  const QString folder = "/" + QString(40000, u'x') + "/";
  EXPECT_EQ(FolderOf(folder + "a.ods"), folder);
  EXPECT_EQ(DeriveOutputPath(folder + "a.ods", OutputChoice::SourceFolder, ""), folder + "a.html");
}

// Pairs a local path with the exact file URL expected for it.
struct UrlCase {
  const char* path;
  const char* url;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class FileUrlTest : public testing::TestWithParam<UrlCase> {};

// Both the exact text and the round trip through QUrl are checked, so a double encoding (a literal
// %20 turned into %2520 and back) shows up either way.
TEST_P(FileUrlTest, EncodesAndReadsBack) {
  const QString path = QString::fromUtf8(GetParam().path);
  const QString url = FileUrlFromPath(path);
  EXPECT_EQ(url, QString::fromUtf8(GetParam().url));
  EXPECT_EQ(QUrl(url).toLocalFile(), path);
}

// Space, '#', '%' and '?' are percent-encoded, '&' is left alone, and non-ASCII characters become
// their UTF-8 bytes in %XX form.
INSTANTIATE_TEST_SUITE_P(
    Table, FileUrlTest,
    testing::Values(UrlCase{"/home/ann/report.ods", "file:///home/ann/report.ods"},
                    UrlCase{"/home/ann/my report.ods", "file:///home/ann/my%20report.ods"},
                    UrlCase{"/home/ann/#1.ods", "file:///home/ann/%231.ods"},
                    UrlCase{"/home/ann/100%.ods", "file:///home/ann/100%25.ods"},
                    UrlCase{"/home/ann/%20.ods", "file:///home/ann/%2520.ods"},
                    UrlCase{"/home/ann/a&b.ods", "file:///home/ann/a&b.ods"},
                    UrlCase{"/home/ann/a?b.ods", "file:///home/ann/a%3Fb.ods"},
                    UrlCase{"/tmp/Grüße/日本.ods",
                            "file:///tmp/Gr%C3%BC%C3%9Fe/%E6%97%A5%E6%9C%AC.ods"}),
    CaseNames([](const UrlCase& c) { return QString::fromUtf8(c.path); }));

// Leading double slashes are collapsed into the path, so srv is a folder and never a URL host.
TEST(FileUrlTest, LeadingSlashesNameNoHost) {
  const QString url = FileUrlFromPath("//srv/share/a.ods");
  EXPECT_EQ(url, "file:///srv/share/a.ods");
  EXPECT_EQ(QUrl(url).host(), "");
}

// A relative path is resolved against QDir::current() before encoding, while an empty path yields
// an empty URL rather than one for the current folder.
TEST(FileUrlTest, RelativePathIsTakenFromCurrentFolder) {
  const QString url = FileUrlFromPath("Grüße/a b.ods");
  EXPECT_EQ(QUrl(url).toLocalFile(), QDir::current().absoluteFilePath("Grüße/a b.ods"));
  EXPECT_TRUE(url.startsWith("file:///"));
  EXPECT_EQ(FileUrlFromPath(""), "");
}

}  // namespace
}  // namespace tessaly
