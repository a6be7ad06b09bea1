// The recipe of the command line and the service, against the recording office: what it
// loads, where it stores, and that the document is always closed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "conversion/output/OutputNaming.h"
#include "conversion/page/ExportRecipe.h"
#include "tests/support/RecordingOffice.h"

namespace tessaly {
namespace {

// The names hold a space and a '#', so the stored URL must escape them: "in #1.html" becomes
// "in%20%231.html".
class ExportRecipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_office.documentRules = true;
    QFile source(m_source);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly) && source.write("a spreadsheet") > 0);
  }

  // Returns an empty string on success or the OfficeError's description. Any other exception type
  // passes through.
  QString Convert() {
    try {
      ExportRecipe().Convert(m_office, m_source, m_output);
      return {};
    } catch (const OfficeError& error) {
      return error.Description();
    }
  }

  QTemporaryDir m_dir;
  QString m_source = m_dir.filePath(QStringLiteral("in #1.ods"));
  QString m_output = m_dir.filePath(QStringLiteral("in #1.html"));
  RecordingOffice m_office;
};

TEST_F(ExportRecipeTest, LoadsReadOnlyWithoutAFrameStoresThroughTheHtmlFilterAndCloses) {
  EXPECT_EQ(Convert(), QString());
  const QStringList expected = {
      "LoadFrameless(\"" + FileUrlFromPath(m_source) +
          "\":QString, [ReadOnly=\"true\":bool, MacroExecutionMode=\"0\":short, "
          "UpdateDocMode=\"0\":short])",
      "StoreToUrl(Document#1, \"" + FileUrlFromPath(m_dir.path()) +
          "/.tessaly-PRIVATE/in%20%231.html" +
          "\":QString, [FilterName=\"HTML (StarCalc)\":QString, Overwrite=\"true\":bool, "
          "NoFileSync=\"true\":bool, DocumentBaseURL=\"" +
          FileUrlFromPath(m_output) + "\":QString])",
      "Close(Document#1, true:bool)",
  };
  // The store goes into a private folder beside the output, moved into place at the end;
  // links in the page are made as from the output's place.
  QStringList calls = m_office.calls;
  // The private folder's name changes on each run (hex, digits, hex). It is replaced by a fixed
  // name so the whole call list can be compared exactly.
  calls.replaceInStrings(
      QRegularExpression(QStringLiteral("/\\.tessaly-[0-9a-f]{16}-\\d+-[0-9a-f]{16}/")),
      QStringLiteral("/.tessaly-PRIVATE/"));
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(QFile::exists(m_output));
  // Only the source and the output remain, so the private folder was removed after the move.
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("in #1.html"), QStringLiteral("in #1.ods")}));
}

TEST_F(ExportRecipeTest, AFailedStoreStillClosesTheDocumentAndIsTheErrorTold) {
  // Both the store and the close fail here, yet the error told is the store's.
  m_office.saveReportsFailure = true;
  m_office.failing.insert(QStringLiteral("Close"));
  EXPECT_EQ(Convert(), QStringLiteral("StoreToUrl failed"));
  EXPECT_EQ(m_office.calls.last(), QStringLiteral("Close(Document#1, true:bool)"));
}

TEST_F(ExportRecipeTest, AFailedCloseAfterAGoodStoreKeepsTheResult) {
  m_office.failing.insert(QStringLiteral("Close"));
  EXPECT_EQ(Convert(), QString());
  EXPECT_EQ(m_office.calls.last(), QStringLiteral("Close(Document#1, true:bool)"));
  EXPECT_TRUE(QFile::exists(m_output));
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("in #1.html"), QStringLiteral("in #1.ods")}));
}

TEST_F(ExportRecipeTest, AStoreThatWritesNothingFails) {
  m_office.saveWritesNothing = true;
  // The streamed Convert() runs a second conversion only when the expectation fails, to show its
  // text.
  EXPECT_TRUE(Convert().contains(QStringLiteral("was not written"))) << qPrintable(Convert());
}

}  // namespace
}  // namespace tessaly
