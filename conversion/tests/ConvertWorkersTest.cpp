#include "conversion/ConvertWorkers.h"
#include "conversion/OutputNaming.h"
#include "tests/support/RecordingOffice.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

class ConvertHeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  QString Convert() {
    try {
      ConvertHeadless(m_office, m_source, m_output);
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

TEST_F(ConvertHeadlessTest, LoadsReadOnlyWithoutAFrameStoresThroughTheHtmlFilterAndCloses) {
  EXPECT_EQ(Convert(), QString());
  const QStringList expected = {
      "CreateServiceManager()",
      "LoadFrameless(ServiceManager#1, \"" + FileUrlFromPath(m_source) +
          "\":QString, [ReadOnly=\"true\":bool])",
      "StoreToUrl(Document#2, \"" + FileUrlFromPath(m_dir.path()) + "/.tessaly-PRIVATE/in%20%231.html" +
          "\":QString, [FilterName=\"HTML (StarCalc)\":QString, Overwrite=\"true\":bool, "
          "NoFileSync=\"true\":bool])",
      "Close(Document#2, true:bool)",
  };
  // The store goes into a private folder beside the output, moved into place at the end.
  QStringList calls = m_office.calls;
  calls.replaceInStrings(QRegularExpression(QStringLiteral("/\\.tessaly-\\d+-\\d+/")),
                         QStringLiteral("/.tessaly-PRIVATE/"));
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(QFile::exists(m_output));
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("in #1.html")});
}

TEST_F(ConvertHeadlessTest, AFailedStoreStillClosesTheDocumentAndIsTheErrorTold) {
  m_office.saveReportsFailure = true;
  m_office.failing.insert(QStringLiteral("Close"));
  EXPECT_EQ(Convert(), QStringLiteral("StoreToUrl failed"));
  EXPECT_EQ(m_office.calls.last(), QStringLiteral("Close(Document#2, true:bool)"));
}

TEST_F(ConvertHeadlessTest, AStoreThatWritesNothingFails) {
  m_office.saveWritesNothing = true;
  EXPECT_TRUE(Convert().contains(QStringLiteral("was not written"))) << qPrintable(Convert());
}

}  // namespace
}  // namespace tessaly
