// What a spreadsheet carries besides its cells must not act during a conversion, headless
// or visible, in the window's steps or the command line's: a macro bound to the open
// event never runs, and links to external data are never fetched. Where the office can
// be made to act on a fixture at all, the test first shows that it does.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <map>

#include "conversion/output/OutputNaming.h"
#include "conversion/page/ExportRecipe.h"
#include "conversion/window/WindowRecipe.h"
#include "core/NumberedProcedure.h"
#include "office/UnoOffice.h"
#include "tests/support/LinkServer.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestFiles.h"
#include "tests/support/XvfbServer.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

bool AppearsWithin(const QString& path, std::chrono::milliseconds time) {
  QDeadlineTimer deadline(time);
  while (!QFile::exists(path) && !deadline.hasExpired()) QThread::msleep(50);
  return QFile::exists(path);
}

enum class Mode { Headless, Visible };

class DocumentContentSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid() && m_profiles.isValid()); }

  void TearDown() override {
    m_offices.clear();
    EXPECT_EQ(WaitForNoOfficeUsing(m_profiles.path()), QList<qint64>());
  }

  UnoOffice& Office(Mode mode) {
    auto& office = m_offices[mode];
    if (!office) {
      OfficeLaunch launch;
      launch.headless = mode == Mode::Headless;
      if (!launch.headless) XvfbServer::EnsureDisplay();
      launch.profileRoot = m_profiles.path();
      office = std::make_unique<UnoOffice>(launch);
      office->SetLimits({.callTimeoutSeconds = 60});
    }
    return *office;
  }

  QString MakeFixture(const QString& name, const OdsExtras& extras) {
    const QString path = m_dir.filePath(name);
    QString error;
    EXPECT_TRUE(WriteOds(path, {Sheet{QStringLiteral("Data"), {{QStringLiteral("visible cell")}}}},
                         extras, &error))
        << qPrintable(error);
    return path;
  }

  // Loads the document with `properties` besides the office layer's own, and closes it
  // once `done` holds or `wait` has passed (the office acts on a document after loading it).
  bool LoadWith(UnoOffice& office, const QString& path,
                const std::vector<PropertyValue>& properties, const std::function<bool()>& done,
                std::chrono::milliseconds wait = 10s) {
    const OfficeRef desktop = office.CreateInstance(office.CreateServiceManager(),
                                                    QStringLiteral("com.sun.star.frame.Desktop"));
    const OfficeRef document = office.LoadComponentFromUrl(desktop, FileUrlFromPath(path),
                                                           QStringLiteral("_blank"), 0, properties);
    QDeadlineTimer deadline(wait);
    while (!done() && !deadline.hasExpired()) QThread::msleep(50);
    office.Close(document, true);
    return done();
  }

  // Both ways of converting, headless and visible: the window's steps, and the command line's.
  void ConvertEveryWay(const QString& path) {
    for (const Mode mode : {Mode::Headless, Mode::Visible}) {
      SCOPED_TRACE(mode == Mode::Headless ? "headless" : "visible");
      ScriptedMessages messages;
      ErrorReport report(messages);
      WindowRecipe sequence(Office(mode));
      NumberedProcedure procedure(report, QStringLiteral("in Test "));
      const QString output = DeriveOutputPath(path, OutputChoice::SourceFolder, {});
      sequence.Convert(procedure, path, output);
      EXPECT_EQ(messages.ShownTexts().join(u'\n').toStdString(), "");
      EXPECT_TRUE(ReadAll(output).contains("visible cell"));

      const QString commandLineOutput = m_dir.filePath(QStringLiteral("command line.html"));
      EXPECT_NO_THROW(ExportRecipe().Convert(Office(mode), path, commandLineOutput));
      EXPECT_TRUE(ReadAll(commandLineOutput).contains("visible cell"));
    }
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_profiles;
  std::map<Mode, std::unique_ptr<UnoOffice>> m_offices;
};

TEST_F(DocumentContentSafetyTest, MacroBoundToTheOpenEventNeverRuns) {
  const QString marker = m_dir.filePath(QStringLiteral("macro ran"));
  OdsExtras extras;
  extras.openEventBasic = QStringLiteral(
                              "Dim n As Integer\n"
                              "n = FreeFile\n"
                              "Open \"%1\" For Output As #n\n"
                              "Print #n, \"the macro ran\"\n"
                              "Close #n")
                              .arg(marker);
  const QString path = MakeFixture(QStringLiteral("macro.ods"), extras);

  // Allowed to, a visible office runs it. (Loaded hidden, a document runs no open-event
  // macro whatever it is allowed, so a headless office cannot show it.)
  ASSERT_TRUE(LoadWith(Office(Mode::Visible), path,
                       {{QStringLiteral("MacroExecutionMode"), QVariant::fromValue<qint16>(4)}},
                       [&] { return QFile::exists(marker); }))
      << "the fixture's macro does not run at all";
  ASSERT_TRUE(QFile::remove(marker));

  ConvertEveryWay(path);
  EXPECT_FALSE(AppearsWithin(marker, 2s));
}

TEST_F(DocumentContentSafetyTest, LinksToExternalDataAreNeverFetched) {
  LinkServer server;
  OdsExtras picture;
  picture.linkedImageUrl = server.Url(QStringLiteral("picture.png"));
  OdsExtras sheet;
  sheet.linkedSheetUrl = server.Url(QStringLiteral("sheet.csv"));
  OdsExtras reference;
  reference.externalReferenceUrl = server.Url(QStringLiteral("book.ods"));
  const QString picturePath = MakeFixture(QStringLiteral("picture.ods"), picture);

  // The office left to its own settings fetches the linked picture while converting.
  // (The linked sheet and the external reference it fetches in no way found, not even
  // with its link updates set to "always" and the document in a trusted folder: those
  // two stay here as guards.)
  QProcess own;
  own.start(FindOfficeExecutable(),
            {QStringLiteral("-env:UserInstallation=") +
                 QUrl::fromLocalFile(m_profiles.filePath("own")).toString(),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"),
             QStringLiteral("html:HTML (StarCalc)"), QStringLiteral("--outdir"),
             m_profiles.filePath(QStringLiteral("own-output")), picturePath});
  ASSERT_TRUE(own.waitForFinished(180000));
  ASSERT_GT(server.Connections(), 0) << "the fixture's picture is not fetched at all";

  const int before = server.Connections();
  ConvertEveryWay(picturePath);
  ConvertEveryWay(MakeFixture(QStringLiteral("sheet.ods"), sheet));
  ConvertEveryWay(MakeFixture(QStringLiteral("reference.ods"), reference));
  QThread::msleep(500);
  EXPECT_EQ(server.Connections(), before) << qPrintable(server.Requests().join(u'\n'));
  // The page still names the picture where it is.
  EXPECT_TRUE(ReadAll(DeriveOutputPath(picturePath, OutputChoice::SourceFolder, {}))
                  .contains(picture.linkedImageUrl.toUtf8()));
}

}  // namespace
}  // namespace tessaly
