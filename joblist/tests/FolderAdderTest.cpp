// The folder command over real trees in a temporary folder: what it appends, in which
// order, what it remembers, and its steps when the settings cannot be written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ostream>

#include "core/SettingsKeys.h"
#include "joblist/FolderAdder.h"
#include "tests/support/CaseNames.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedFolderPicker.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/UnprivilegedRun.h"

namespace tessaly {
namespace {

// Returned by the title callback given to the adder; the prompt test checks that the extension
// prompt carries exactly this title.
const QString kTitle = QStringLiteral("Tessaly Spreadsheet to HTML");

// Stands in for the window: it hands the adder its own job list and records every pointer change.
// It keeps the latest pointer and the whole sequence, so a test can check both the final state and
// that the hourglass was set once and then cleared once.
class RecordingView : public FolderAdderView {
 public:
  JobListModel& JobList() override { return m_jobList; }
  // Keeps both the current pointer, which the yield callback samples, and the history, which tests
  // compare against Hourglass then Default.
  void SetMousePointer(MousePointer pointer) override {
    m_pointer = pointer;
    m_pointers.append(pointer);
  }

  JobListModel m_jobList;
  MousePointer m_pointer = MousePointer::Default;
  QList<MousePointer> m_pointers;
};

// One folder command over a private settings file, with the pointer seen at every yield.
struct Command {
  // Each command reads and writes its own settings file, so one test's stored extension or folder
  // never reaches another test.
  explicit Command(const QString& settingsFile) : settings(settingsFile) {}

  void Click() { adder.AddFolderClicked(); }
  // Job list items are numbered from 1 to Count(), hence the loop bounds. A text outside the
  // temporary root is kept whole, so a stray path shows up in full in a failing comparison.
  QStringList Listed(const QString& root) const {
    QStringList texts;
    for (int i = 1; i <= view.m_jobList.Count(); ++i) {
      const QString text = view.m_jobList.TextAt(i);
      texts.append(text.startsWith(root) ? text.mid(root.size()) : text);
    }
    return texts;
  }

  SettingsStore settings;
  ScriptedMessages messages;
  ScriptedFolderPicker picker;
  RecordingView view;
  // One entry per yield, holding the pointer shown at that moment. It lets a test prove the
  // hourglass stays up for the whole walk.
  QList<MousePointer> pointersAtYields;
  // Declared last so that every member it takes by reference is already constructed. The second
  // callback runs at each yield and samples the view's pointer.
  FolderAdder adder{view,
                    settings,
                    picker,
                    messages,
                    [] { return kTitle; },
                    [this] { pointersAtYields.append(view.m_pointer); }};
};

class FolderAdderTest : public testing::Test {
 protected:
  // The root ends in a separator, so relative names can be appended directly and stripped again by
  // Listed.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_root = m_dir.path() + u'/';
  }

  // Creates each file's parent folders, then creates the file empty; only names and permissions
  // matter to the adder.
  void MakeFiles(const QStringList& relativePaths) {
    for (const QString& path : relativePaths) {
      ASSERT_TRUE(QDir(m_root).mkpath(QFileInfo(m_root + path).path()));
      QFile file(m_root + path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    }
  }

  // A against D: breadth first gives A, B, C, D; depth first would give A, B, D, C.
  void MakeTree() {
    // The names test each rule: B.ODS for case, ~lock.ods for lock files, .hidden.ods for hidden
    // files, c.txt and noext for other extensions, and B, C, D for the walk order.
    MakeFiles({"A/a.ods", "A/B.ODS", "A/~lock.ods", "A/.hidden.ods", "A/.kept.ods", "A/c.txt",
               "A/noext", "A/B/b1.ods", "A/C/c1.ods", "A/B/D/d1.ods"});
    // Hidden and read-only as well as archived: 35, which is listed; .hidden.ods is 34.
    ASSERT_TRUE(QFile::setPermissions(m_root + "A/.kept.ods", QFile::ReadOwner));
  }

  // Lies inside the temporary folder, so it is removed with the tree.
  QString SettingsFile() const { return m_root + "settings.ini"; }

  QTemporaryDir m_dir;
  QString m_root;
};

// The text typed at the extension prompt, and the paths the job list should then hold, in order,
// relative to the root.
struct ExtensionCase {
  QString extension;
  QStringList listed;
};

class FolderAdderExtensionTest : public FolderAdderTest,
                                 public testing::WithParamInterface<ExtensionCase> {};

// Within one folder, files come first in case-insensitive order with .kept.ods leading. Then
// subfolders follow level by level: B and C, then D.
TEST_P(FolderAdderExtensionTest, AppendsTheMatchingFilesOfTheTreeBreadthFirst) {
  MakeTree();
  Command command(SettingsFile());
  // Answers are scripted before the click, because the adder asks for them during the click.
  command.messages.AnswerNextPrompt(GetParam().extension);
  command.picker.AnswerNext(m_root + "A");
  command.Click();
  EXPECT_EQ(command.Listed(m_root), GetParam().listed);
  EXPECT_EQ(command.view.m_pointers, (QList{MousePointer::Hourglass, MousePointer::Default}));
  ASSERT_FALSE(command.pointersAtYields.isEmpty());
  EXPECT_EQ(command.pointersAtYields.count(MousePointer::Hourglass),
            command.pointersAtYields.size());
  EXPECT_EQ(command.messages.ShownTexts(), QStringList());
}

// "*" keeps c.txt and noext but still leaves out ~lock.ods and .hidden.ods. "oDs" shows that the
// extension is compared without regard to case, since it matches both a.ods and B.ODS.
INSTANTIATE_TEST_SUITE_P(
    Extensions, FolderAdderExtensionTest,
    testing::Values(ExtensionCase{"*",
                                  {"A/.kept.ods", "A/a.ods", "A/B.ODS", "A/c.txt", "A/noext",
                                   "A/B/b1.ods", "A/C/c1.ods", "A/B/D/d1.ods"}},
                    ExtensionCase{"oDs",
                                  {"A/.kept.ods", "A/a.ods", "A/B.ODS", "A/B/b1.ods", "A/C/c1.ods",
                                   "A/B/D/d1.ods"}},
                    ExtensionCase{"txt", {"A/c.txt"}},
                    // "*..ods" matches no ordinary name; nothing is said about it.
                    ExtensionCase{".ods", {}}),
    CaseNames([](const ExtensionCase& c) { return c.extension; }));

TEST_F(FolderAdderTest, RemembersTheExtensionAndTheFolderAndStopsQuietlyOnCancel) {
  MakeTree();
  Command command(SettingsFile());
  const auto stored = [&](const QString& key) {
    return command.settings.GetSetting(key, QStringLiteral("<none>"));
  };

  // The first click offers "*"; a cancel asks for no folder and stores nothing.
  command.messages.CancelNextPrompt();
  command.Click();
  ASSERT_EQ(command.messages.Prompts().size(), 1);
  EXPECT_EQ(command.messages.Prompts()[0].title, kTitle);
  EXPECT_EQ(command.messages.Prompts()[0].text, FolderAdder::kPrompt);
  EXPECT_EQ(command.messages.Prompts()[0].initial, QStringLiteral("*"));
  EXPECT_TRUE(command.picker.Calls().isEmpty());
  EXPECT_EQ(stored(settings::kExtension), QStringLiteral("<none>"));

  // The extension is stored before the folder is asked for; a cancelled picker keeps the folder.
  command.messages.AnswerNextPrompt(QStringLiteral("ods"));
  // No picker answer is scripted, so the picker returns as cancelled. The extension is stored
  // already, but no folder is stored.
  command.Click();
  EXPECT_EQ(stored(settings::kExtension), QStringLiteral("ods"));
  EXPECT_EQ(stored(settings::kLastFolder), QStringLiteral("<none>"));
  ASSERT_EQ(command.picker.Calls().size(), 1);
  EXPECT_EQ(command.picker.Calls()[0].title, QStringLiteral("Please select folder:"));
  // Nothing is stored yet, so the picker opens with an empty initial folder.
  EXPECT_EQ(command.picker.Calls()[0].initialFolder, QString());

  // The remembered extension is offered again and the chosen folder is kept.
  command.picker.AnswerNext(m_root + "A/B");
  command.Click();
  // One prompt is recorded per click, so index 2 is the third click's prompt.
  EXPECT_EQ(command.messages.Prompts()[2].initial, QStringLiteral("ods"));
  EXPECT_EQ(stored(settings::kLastFolder), m_root + "A/B");
  EXPECT_EQ(command.Listed(m_root), (QStringList{"A/B/b1.ods", "A/B/D/d1.ods"}));

  // The picker opens on it; the same folder again lists its files again.
  command.picker.AnswerNext(m_root + "A/B");
  command.Click();
  EXPECT_EQ(command.picker.Calls()[2].initialFolder, m_root + "A/B");
  // The adder does not check the job list for texts already there, so choosing B again appends
  // both files a second time.
  EXPECT_EQ(command.Listed(m_root),
            (QStringList{"A/B/b1.ods", "A/B/D/d1.ods", "A/B/b1.ods", "A/B/D/d1.ods"}));
  EXPECT_EQ(command.messages.ShownTexts(), QStringList());
}

// Names are padded to three digits, so their creation order is also their case-insensitive order,
// for example sheet009 before sheet010. other.txt is created only to be left out.
TEST_F(FolderAdderTest, AppendsAll151MatchingFilesOfOneFolder) {
  QStringList names;
  for (int i = 0; i < 151; ++i)
    names.append(QStringLiteral("F/sheet%1.ods").arg(i, 3, 10, QChar(u'0')));
  MakeFiles(names + QStringList{"F/other.txt"});
  Command command(SettingsFile());
  command.messages.AnswerNextPrompt(QStringLiteral("ods"));
  command.picker.AnswerNext(m_root + "F");
  command.Click();
  EXPECT_EQ(command.Listed(m_root), names);
}

// "blocker" is an ordinary file, so no settings file can be created beneath it and every settings
// write fails.
TEST_F(FolderAdderTest, SettingsThatCannotBeWrittenAreReportedAndTheWalkGoesOn) {
  MakeFiles({"A/a.ods", "blocker"});
  Command command(m_root + "blocker/settings.ini");
  command.messages.AnswerNextPrompt(QStringLiteral("ods"));
  command.picker.AnswerNext(m_root + "A");
  command.Click();
  // One message per failed write, the extension and then the folder; the walk still lists a.ods
  // and the pointer is restored.
  ASSERT_EQ(command.messages.Shown().size(), 2);
  EXPECT_TRUE(
      command.messages.Shown()[0].text.contains(FolderAdder::kLocation + "at line 104\r\r"));
  EXPECT_TRUE(
      command.messages.Shown()[1].text.contains(FolderAdder::kLocation + "at line 334\r\r"));
  EXPECT_EQ(command.messages.Shown()[1].title, QStringLiteral("Application Error"));
  EXPECT_EQ(command.Listed(m_root), QStringList{"A/a.ods"});
  EXPECT_EQ(command.view.m_pointer, MousePointer::Default);
}

// The refusal only holds for a user without privileges, so the walk runs through RunUnprivileged
// and the test skips if that cannot be arranged.
TEST_F(FolderAdderTest, ARefusedSubfolderIsLeftOutAndItsSiblingsAreStillWalked) {
  MakeFiles({"A/a.ods", "A/R/r.ods", "A/S/s.ods", "A/S/T/t.ods", "settings/keep"});
  // Owner-only access on A/R denies the unprivileged user both listing and entering it.
  ASSERT_TRUE(QFile::setPermissions(m_root + "A/R",
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // Everything else is reachable for the unprivileged user, the settings folder writable.
  for (const QString& path : {m_dir.path(), m_root + "settings"}) {
    ASSERT_TRUE(QFile::setPermissions(
        path, QFile::permissions(path) | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
  }
  QString error;
  const auto answer = RunUnprivileged(
      [this] {
        Command command(m_root + "settings/settings.ini");
        command.messages.AnswerNextPrompt(QStringLiteral("ods"));
        command.picker.AnswerNext(m_root + "A");
        command.Click();
        // Paths and shown message texts are joined into one string, so the expectation also proves
        // that no message was shown.
        return (command.Listed(m_root) + command.messages.ShownTexts()).join(u' ').toUtf8();
      },
      &error);
  if (!answer) GTEST_SKIP() << error.toStdString();
  EXPECT_EQ(QString::fromUtf8(*answer), QStringLiteral("A/a.ods A/S/s.ods A/S/T/t.ods"));
}

}  // namespace
}  // namespace tessaly
