// Broken and hostile sources through the window's conversion steps with the real office,
// headless and visible: each fails clearly at its step, nothing that was there before is
// harmed, no half-written result appears, and the next file converts.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "conversion/output/OutputNaming.h"
#include "conversion/window/WindowRecipe.h"
#include "core/NumberedProcedure.h"
#include "office/UnoOffice.h"
#include "tests/support/DialogAnswerer.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestFiles.h"
#include "tests/support/XvfbServer.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

enum class Mode { Headless, Visible };

// Every file and folder below `folder`, with a digest of each file's content, so that a
// run can be shown to have changed nothing.
QStringList Snapshot(const QString& folder) {
  QStringList entries;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString digest =
        QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha1).toHex().left(12);
    entries << QDir(folder).relativeFilePath(path) +
                   (it.fileInfo().isDir() ? QStringLiteral("/") : u' ' + digest);
  }
  entries.sort();
  return entries;
}

enum class Input { Empty, Text, Truncated, Password, OpenElsewhere, Vanished, OutputBlocked };

struct Case {
  const char* name;  // also the test's name
  Input input;
  int step;                 // the step whose report comes first
  const char* description;  // the first report starts with the office's words ...
  const char* reason;       // ... and holds this reason
  const char* dialog;       // visible: the title the office's own dialog starts with
};

const Case kCases[] = {
    {"Empty", Input::Empty, 146, "The office could not open /", "the file is empty", ""},
    // Refused before the load: otherwise the office opens it in another of its programs,
    // which waits at boxes of its own ("Filter not found.", "Filter Selection").
    {"Text", Input::Text, 146, "The office could not open /", "text.ods", ""},
    {"Truncated", Input::Truncated, 146, "The office could not open /", "truncated.ods",
     "LibreOffice"},
    {"Password", Input::Password, 146, "The office could not open /", "protected.ods",
     "Enter Password - protected.ods"},
    {"OpenElsewhere", Input::OpenElsewhere, 146, "The office could not open /", "open.ods",
     "Document in Use"},
    {"Vanished", Input::Vanished, 146, "The office could not open /", "the file does not exist",
     ""},
    {"OutputBlocked", Input::OutputBlocked, 164, "Cannot write into the folder", "blocked", ""},
};

// One test for each case in each mode: each starts an office of its own, so one that
// goes wrong leaves the others alone and each can be run by itself.
class BrokenInputTest : public ::testing::TestWithParam<std::tuple<Mode, Case>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_profiles.isValid());
    OfficeLaunch launch;
    launch.headless = std::get<Mode>(GetParam()) == Mode::Headless;
    launch.profileRoot = m_profiles.path();
    if (!launch.headless) {
      QString error;
      ASSERT_FALSE(XvfbServer::EnsureDisplay(&error).isEmpty()) << qPrintable(error);
    }
    m_office = std::make_unique<UnoOffice>(launch);
    m_sequence = std::make_unique<WindowRecipe>(*m_office);
  }

  void TearDown() override {
    m_sequence.reset();
    m_office.reset();
    m_elsewhere.reset();
    EXPECT_TRUE(WaitForNoOfficeUsing(m_profiles.path()).isEmpty());
  }

  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  QString MakeSheet(const QString& name) {
    const QString path = Path(name);
    QString error;
    EXPECT_TRUE(WriteOds(
        path, {Sheet{QStringLiteral("Data"), {{QStringLiteral("cell of %1").arg(name)}}}}, &error))
        << qPrintable(error);
    return path;
  }

  // Makes the broken source; returns it and the output path to use.
  std::pair<QString, QString> MakeInput(Input input) {
    switch (input) {
      case Input::Empty:
        EXPECT_TRUE(WriteAll(Path("empty.ods"), {}));
        return {Path("empty.ods"), Path("empty.html")};
      case Input::Text:
        EXPECT_TRUE(WriteAll(Path("text.ods"), "This is a letter, not a spreadsheet.\n"));
        return {Path("text.ods"), Path("text.html")};
      case Input::Truncated: {
        const QByteArray whole = ReadAll(MakeSheet("whole.ods"));
        EXPECT_TRUE(WriteAll(Path("truncated.ods"), whole.left(whole.size() / 2)));
        QFile::remove(Path("whole.ods"));
        return {Path("truncated.ods"), Path("truncated.html")};
      }
      case Input::Password: {
        QString error;
        EXPECT_TRUE(SaveWithPassword(*m_office, MakeSheet("plain.ods"), Path("protected.ods"),
                                     QStringLiteral("secret"), &error))
            << qPrintable(error);
        QFile::remove(Path("plain.ods"));
        return {Path("protected.ods"), Path("protected.html")};
      }
      case Input::OpenElsewhere: {
        // Another office of this user has the file open, and its lock file lies beside it.
        OfficeLaunch launch;
        launch.headless = true;
        launch.profileRoot = m_profiles.filePath(QStringLiteral("elsewhere"));
        m_elsewhere = std::make_unique<UnoOffice>(launch);
        const QString path = MakeSheet("open.ods");
        const OfficeRef manager = m_elsewhere->CreateServiceManager();
        m_elsewhereDocument = m_elsewhere->LoadComponentFromUrl(
            m_elsewhere->CreateInstance(manager, QStringLiteral("com.sun.star.frame.Desktop")),
            FileUrlFromPath(path), QStringLiteral("_blank"), 0, {});
        EXPECT_TRUE(QFile::exists(Path(".~lock.open.ods#")));
        return {path, Path("open.html")};
      }
      case Input::Vanished:
        MakeSheet("gone.ods");
        QFile::remove(Path("gone.ods"));
        return {Path("gone.ods"), Path("gone.html")};
      case Input::OutputBlocked:
        // A plain file stands where the output folder must be.
        EXPECT_TRUE(WriteAll(Path("blocked"), "a file, not a folder\n"));
        return {MakeSheet("blocked-source.ods"), Path("blocked/blocked-source.html")};
    }
    return {};
  }

  QStringList Convert(const QString& source, const QString& output) {
    const int before = m_messages.Shown().size();
    NumberedProcedure procedure(m_report, QStringLiteral("in Test "));
    m_sequence->Convert(procedure, source, output);
    QStringList reports;
    for (int i = before; i < m_messages.Shown().size(); ++i) reports << m_messages.Shown()[i].text;
    return reports;
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_profiles;
  ScriptedMessages m_messages;
  ErrorReport m_report{m_messages};
  std::unique_ptr<UnoOffice> m_office;
  std::unique_ptr<WindowRecipe> m_sequence;
  std::unique_ptr<UnoOffice> m_elsewhere;
  OfficeRef m_elsewhereDocument;
};

TEST_P(BrokenInputTest, FailsClearlyAtItsStepChangesNothingAndTheNextFileConverts) {
  const bool visible = std::get<Mode>(GetParam()) == Mode::Visible;
  const Case& c = std::get<Case>(GetParam());
  // Visible, the office asks the user; here the user cancels after a while, longer than
  // the watchdog's timeout, which must not stop an office that is only waiting. Headless,
  // nothing may wait for an answer: a wait would end in the watchdog stopping the office.
  const QString first = MakeSheet(QStringLiteral("first.ods"));
  ASSERT_EQ(Convert(first, DeriveOutputPath(first, OutputChoice::SourceFolder, {}))
                .join(u'\n')
                .toStdString(),
            "");
  m_office->SetLimits({.callTimeoutSeconds = 4});
  std::unique_ptr<DialogAnswerer> user;
  if (visible)
    user = std::make_unique<DialogAnswerer>([this] { return m_office->OfficePid(); }, 6s);

  const auto [source, output] = MakeInput(c.input);
  // An older result stays when the conversion fails.
  if (QFileInfo(QFileInfo(output).absolutePath()).isDir()) {
    ASSERT_TRUE(WriteAll(output, "older result\n"));
  }
  const QStringList before = Snapshot(m_dir.path());
  const qint64 office = m_office->OfficePid();
  if (user) user->Clear();

  const QStringList reports = Convert(source, output);
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_TRUE(reports[0].startsWith(QLatin1String(c.description))) << qPrintable(reports[0]);
  EXPECT_TRUE(reports[0].section(u'\r', 0, 0).contains(QLatin1String(c.reason)))
      << qPrintable(reports[0]);
  EXPECT_TRUE(reports[0].contains(QStringLiteral("at line %1").arg(c.step)))
      << qPrintable(reports[0]);
  for (const QString& report : reports)
    EXPECT_FALSE(report.contains(QLatin1String("did not answer")));
  EXPECT_EQ(m_office->OfficePid(), office) << "the office was stopped";
  if (user) {
    const QStringList answered = user->Answered();
    if (*c.dialog) {
      ASSERT_FALSE(answered.isEmpty()) << qPrintable(reports.join(u'\n'));
      EXPECT_TRUE(answered[0].startsWith(QLatin1String(c.dialog)))
          << qPrintable(answered.join(" | "));
    } else {
      EXPECT_EQ(answered, QStringList());
    }
  }
  // Nothing changed: no result, no half-written file, no folder of ours left behind.
  EXPECT_EQ(Snapshot(m_dir.path()).join(u'\n').toStdString(), before.join(u'\n').toStdString());
  if (m_elsewhereDocument) {
    m_elsewhere->Close(m_elsewhereDocument, true);
    m_elsewhereDocument.reset();
  }

  const QString good = MakeSheet(QStringLiteral("good after %1.ods").arg(c.name));
  const QString goodOutput = DeriveOutputPath(good, OutputChoice::SourceFolder, {});
  EXPECT_EQ(Convert(good, goodOutput), QStringList());
  EXPECT_TRUE(ReadAll(goodOutput)
                  .contains(QStringLiteral("cell of good after %1.ods").arg(c.name).toUtf8()));
  // The office's lock files went with the documents.
  EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral(".~lock.*")}, QDir::Files | QDir::Hidden),
            QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenInputTest,
                         ::testing::Combine(::testing::Values(Mode::Headless, Mode::Visible),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return std::string(std::get<Mode>(info.param) == Mode::Headless
                                                  ? "Headless_"
                                                  : "Visible_") +
                                  std::get<Case>(info.param).name;
                         });

}  // namespace
}  // namespace tessaly
