// Converts generated spreadsheets with the real LibreOffice, headless and in a visible
// office under a private X server, and reads every cell value back from the HTML.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>

#include "conversion/output/OutputNaming.h"
#include "conversion/window/WindowRecipe.h"
#include "core/NumberedProcedure.h"
#include "office/UnoOffice.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/XvfbServer.h"

namespace tessaly {
namespace {

// The values mix a whole number, a decimal, and texts with characters that HTML must escape (&,
// <), characters that mean something in URLs (#, %), and non-ASCII letters, all written as one row
// of one sheet.
const QList<QVariant> kValues = {QStringLiteral("plain text"),
                                 42,
                                 3.5,
                                 QStringLiteral("#hash"),
                                 QStringLiteral("50% off"),
                                 QStringLiteral("Fish & Chips"),
                                 QStringLiteral("a < b"),
                                 QStringLiteral("Grüße 日本語 ñ")};
// The text each value of kValues should show as in an exported cell, in the same order;
// ExpectAllValues only checks that each one appears somewhere, not where.
const QStringList kValueTexts = {"plain text", "42",           "3.5",   "#hash",
                                 "50% off",    "Fish & Chips", "a < b", "Grüße 日本語 ñ"};

enum class Mode { Headless, Visible };

class RealConversionTest : public ::testing::TestWithParam<Mode> {
 protected:
  // Visible mode needs an X display before the office starts, so EnsureDisplay must come before
  // UnoOffice is built. WindowRecipe keeps a reference to the office, so it is built second.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    OfficeLaunch launch;
    launch.headless = GetParam() == Mode::Headless;
    if (!launch.headless) XvfbServer::EnsureDisplay();
    m_office = std::make_unique<UnoOffice>(launch);
    m_sequence = std::make_unique<WindowRecipe>(*m_office);
  }

  // mkpath also creates missing parent folders. Failures here are EXPECTs, so the path is still
  // returned and the conversion that follows reports the error.
  QString MakeFixture(const QString& folderName, const QString& fileName) {
    const QString folder = m_dir.filePath(folderName);
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QLatin1Char('/') + fileName;
    QString error;
    EXPECT_TRUE(WriteOds(path, {Sheet{QStringLiteral("Data"), {kValues}}}, &error))
        << qPrintable(error);
    return path;
  }

  // Runs the steps for one file; answers the reports shown.
  QStringList Convert(const QString& source, const QString& output) {
    // Messages pile up over every Convert in one test, so only those shown after this count belong
    // to this file; with 2 shown before and 3 after, only the third is returned.
    const int before = m_messages.Shown().size();
    NumberedProcedure procedure(m_report, QStringLiteral("in Test "));
    m_sequence->Convert(procedure, source, output);
    QStringList reports;
    for (int i = before; i < m_messages.Shown().size(); ++i) reports << m_messages.Shown()[i].text;
    return reports;
  }

  // A parse error ends only this helper; the test goes on with the next case.
  void ExpectAllValues(const QString& html) {
    QString error;
    const QStringList cells = HtmlCellTexts(html, &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    for (const QString& value : kValueTexts)
      EXPECT_TRUE(cells.contains(value)) << qPrintable(value);
  }

  QTemporaryDir m_dir;
  ScriptedMessages m_messages;
  // Declared after m_messages, which it is built from, so that one exists first.
  ErrorReport m_report{m_messages};
  std::unique_ptr<UnoOffice> m_office;
  // Declared after m_office, so it is destroyed first and never outlives the office it refers to.
  std::unique_ptr<WindowRecipe> m_sequence;
};

TEST_P(RealConversionTest, ConvertsFilesWhosePathsNeedEncoding) {
  // The folder and file names hold "#", "%41", "%20", "&" and non-ASCII letters, each of which
  // changes meaning if the path is wrongly handled as a URL.
  const QList<std::pair<QString, QString>> fixtures = {
      {QStringLiteral("My Files #1 %41"), QStringLiteral("report #2 %20 & co.ods")},
      {QStringLiteral("Grüße 日本"), QStringLiteral("naïve data.ods")},
  };
  for (const auto& [folder, file] : fixtures) {
    const QString source = MakeFixture(folder, file);
    const QString output = DeriveOutputPath(source, OutputChoice::SourceFolder, QString());
    // An empty list means no report was shown for this file.
    EXPECT_EQ(Convert(source, output), QStringList()) << qPrintable(source);
    ASSERT_TRUE(QFile::exists(output)) << qPrintable(output);
    ExpectAllValues(output);
  }
  // Nothing was written at a wrongly decoded place.
  EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("My Files #1 A"))));
}

// The first conversion starts the office so that a process id exists. SIGKILL cannot be caught, so
// the office dies without cleanup; the second file must still convert with no report, through a
// new process.
TEST_P(RealConversionTest, OfficeKilledBetweenFilesIsReplacedForTheNextFile) {
  const QString first = MakeFixture(QStringLiteral("in"), QStringLiteral("first.ods"));
  const QString second = MakeFixture(QStringLiteral("in"), QStringLiteral("second.ods"));
  EXPECT_EQ(Convert(first, DeriveOutputPath(first, OutputChoice::SourceFolder, {})), QStringList());
  const qint64 pid = m_office->OfficePid();
  ASSERT_GT(pid, 0);
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  const QString output = DeriveOutputPath(second, OutputChoice::SourceFolder, {});
  EXPECT_EQ(Convert(second, output), QStringList());
  ExpectAllValues(output);
  EXPECT_NE(m_office->OfficePid(), pid);
}

// The office makes a page's links to other files relative to where it stores the page; the
// page is stored beside its place first and must link as from its place.
TEST_P(RealConversionTest, PicturesLinkedBesideTheSourceAreLinkedFromThePagesPlace) {
  // One small PNG picture, written once as a file beside the sources and once embedded in a
  // document.
  const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4nGP4z8CAFWEXHbQSACj/"
      "P8Fu7N9hAAAAAElFTkSuQmCC");
  ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("in"))));
  QFile picture(m_dir.filePath(QStringLiteral("in/pic.png")));
  ASSERT_TRUE(picture.open(QIODevice::WriteOnly) && picture.write(png) == png.size());
  picture.close();
  const QList<Sheet> sheets = {Sheet{QStringLiteral("Data"), {{QStringLiteral("a cell")}}}};
  OdsExtras linked;
  // The link is relative and lands on in/pic.png, as the expected link for a page stored in the
  // same folder shows.
  linked.linkedImageUrl = QStringLiteral("../pic.png");
  OdsExtras held;
  held.embeddedPng = png;
  const QString linkedSource = m_dir.filePath(QStringLiteral("in/linked.ods"));
  const QString heldSource = m_dir.filePath(QStringLiteral("in/held.ods"));
  ASSERT_TRUE(WriteOds(linkedSource, sheets, linked));
  ASSERT_TRUE(WriteOds(heldSource, sheets, held));
  // Two levels below out, so the link from a page there must climb to "../../in/pic.png".
  const QString out = m_dir.filePath(QStringLiteral("out/sub"));
  ASSERT_TRUE(QDir().mkpath(out));
  // What the office's own converter writes for the page in each place.
  const QList<std::tuple<QString, QString, QString>> cases = {
      {linkedSource, DeriveOutputPath(linkedSource, OutputChoice::SourceFolder, {}), "pic.png"},
      {linkedSource, DeriveOutputPath(linkedSource, OutputChoice::ChosenFolder, out),
       "../../in/pic.png"},
      {heldSource, DeriveOutputPath(heldSource, OutputChoice::ChosenFolder, out), "held_html_"},
  };
  // Each page must be stored and then linked as from its own place: "pic.png" beside the source, a
  // climbing path from out/sub, and an embedded picture exported under a name starting
  // "held_html_".
  for (const auto& [source, output, linkStart] : cases) {
    SCOPED_TRACE(output.toStdString());
    EXPECT_EQ(Convert(source, output), QStringList());
    QFile page(output);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    const qsizetype at = html.indexOf("<img src=\"");
    ASSERT_GE(at, 0) << html.constData();
    // 10 is the length of `<img src="`, so mid takes the link's first characters.
    EXPECT_EQ(html.mid(at + 10, linkStart.size()), linkStart.toUtf8())
        << html.mid(at, 80).constData();
  }
  // The embedded picture is exported exactly once beside its page.
  EXPECT_EQ(QDir(out).entryList({QStringLiteral("held_html_*")}, QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, RealConversionTest,
                         ::testing::Values(Mode::Headless, Mode::Visible), [](const auto& info) {
                           // Names the instances, so results read "Headless" and "Visible" instead
                           // of numbers.
                           return info.param == Mode::Headless ? "Headless" : "Visible";
                         });

TEST(RealOfficeFailureTest, SaveIntoAFolderThatCannotBeCreatedIsReported) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString source = dir.filePath(QStringLiteral("ok.ods"));
  ASSERT_TRUE(WriteOds(source, {Sheet{QStringLiteral("S"), {{QStringLiteral("x")}}}}));
  // A plain file stands where the output folder would have to be.
  QFile blocker(dir.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  OfficeLaunch launch;
  launch.headless = true;
  UnoOffice office(launch);
  WindowRecipe sequence(office);
  ScriptedMessages messages;
  ErrorReport report(messages);
  NumberedProcedure procedure(report, QStringLiteral("in Test "));
  sequence.Convert(procedure, source, dir.filePath(QStringLiteral("blocker/ok.html")));
  // The failure must be reported exactly once, not once per step that follows.
  ASSERT_EQ(messages.Shown().size(), 1);
  EXPECT_TRUE(messages.Shown()[0].text.contains(QStringLiteral("at line 164")))
      << qPrintable(messages.Shown()[0].text);
}

// PATH as the office process `pid` got it.
QByteArray OfficePath(qint64 pid) {
  // /proc/<pid>/environ holds the process's starting environment as NUL-separated "NAME=value"
  // entries. "(unreadable)" comes back if the file cannot be opened, for example when the process
  // is gone, and an empty array if no PATH entry exists.
  QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
  if (!environment.open(QIODevice::ReadOnly)) return "(unreadable)";
  for (const QByteArray& entry : environment.readAll().split('\0')) {
    if (entry.startsWith("PATH=")) return entry.mid(5);
  }
  return {};
}

// Offices that only convert are kept from the tools that check signatures, as a load
// never needs them, unless the document is encrypted for an OpenPGP key: a load refused
// there is tried once more in an office that reaches them.
TEST(RealOfficeFailureTest, ALoadRefusedWithoutTheSignatureToolsIsTriedAgainWithThem) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QList<Sheet> sheets = {Sheet{QStringLiteral("S"), {{QStringLiteral("x"), 1}}}};
  const QString good = dir.filePath(QStringLiteral("good.ods"));
  const QString refused = dir.filePath(QStringLiteral("refused.ods"));
  ASSERT_TRUE(WriteOds(good, sheets));
  OdsExtras cut;
  // The content is cut short, so loading fails with the "not well formed" error checked below.
  cut.contentCutAt = 400;
  ASSERT_TRUE(WriteOds(refused, sheets, cut));

  OfficeLaunch launch;
  launch.headless = true;
  launch.signatureTools = false;
  UnoOffice office(launch);
  const std::vector<PropertyValue> readOnly = {{QStringLiteral("ReadOnly"), true}};
  const auto load = [&](const QString& path) {
    office.Close(office.LoadFrameless(FileUrlFromPath(path), readOnly));
  };
  load(good);
  const qint64 first = office.OfficePid();
  // canonicalFilePath resolves links to the office program, so this is the folder it really lies
  // in; an office started without the signature tools must have exactly this folder as its PATH.
  const QByteArray programFolder =
      QFileInfo(QFileInfo(office.Launch().executable).canonicalFilePath()).absolutePath().toUtf8();
  EXPECT_EQ(OfficePath(first), programFolder);

  try {
    load(refused);
    ADD_FAILURE() << "the cut document loaded";
  } catch (const OfficeError& error) {
    // Named as the user named it, with what is wrong in it.
    EXPECT_TRUE(error.Description().startsWith(
        QStringLiteral("The office could not open %1: the document's XML is not well formed")
            .arg(refused)))
        << qPrintable(error.Description());
  }
  // The refused load made a new office process, started with this test's own PATH.
  const qint64 second = office.OfficePid();
  EXPECT_NE(second, first);
  EXPECT_EQ(OfficePath(second), qgetenv("PATH"));
  // The office with the tools goes on, without further restarts.
  EXPECT_NO_THROW(load(good));
  EXPECT_THROW(load(refused), OfficeError);
  // The same process is still running, so the second refusal did not restart it again.
  EXPECT_EQ(office.OfficePid(), second);

  // A script that starts the office keeps the PATH it may need, and so needs no retry.
  const QString script = dir.filePath(QStringLiteral("office-script"));
  ASSERT_TRUE(WriteOfficeScript(script));
  launch.executable = script;
  UnoOffice scripted(launch);
  // Starts the office through the script so that a process id exists to check.
  scripted.CreateServiceManager();
  const qint64 started = scripted.OfficePid();
  EXPECT_EQ(OfficePath(started), qgetenv("PATH"));
  EXPECT_THROW(scripted.LoadFrameless(FileUrlFromPath(refused), readOnly), OfficeError);
  // The refusal raises an error but leaves the same process in place: no retry.
  EXPECT_EQ(scripted.OfficePid(), started);
}

TEST(RealOfficeFailureTest, MissingOfficeFailsClearlyAtTheFirstStep) {
  OfficeLaunch launch;
  launch.executable = QStringLiteral("/nonexistent/soffice");
  // The executable path does not exist, so the first step that needs the office must fail.
  UnoOffice office(launch);
  WindowRecipe sequence(office);
  ScriptedMessages messages;
  ErrorReport report(messages);
  NumberedProcedure procedure(report, QStringLiteral("in Test "));
  sequence.Convert(procedure, QStringLiteral("/tmp/a.ods"), QStringLiteral("/tmp/a.html"));
  // Asserted before indexing, since [0] on an empty list would not be a test failure.
  ASSERT_FALSE(messages.Shown().isEmpty());
  EXPECT_TRUE(messages.Shown()[0].text.startsWith(
      QStringLiteral("The office could not be found: /nonexistent/soffice")))
      << qPrintable(messages.Shown()[0].text);
  EXPECT_TRUE(messages.Shown()[0].text.contains(QStringLiteral("at line 142")));
}

}  // namespace
}  // namespace tessaly
