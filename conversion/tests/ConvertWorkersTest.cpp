#include "conversion/ConvertWorkers.h"
#include "conversion/OutputNaming.h"
#include "office/DocumentPolicy.h"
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
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QFile source(m_source);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly) && source.write("a spreadsheet") > 0);
  }

  QString Convert() {
    try {
      ConvertHeadless(m_policy, m_source, m_output);
      return {};
    } catch (const OfficeError& error) {
      return error.Description();
    }
  }

  QTemporaryDir m_dir;
  QString m_source = m_dir.filePath(QStringLiteral("in #1.ods"));
  QString m_output = m_dir.filePath(QStringLiteral("in #1.html"));
  RecordingOffice m_office;
  DocumentPolicy m_policy{m_office, {}};
};

TEST_F(ConvertHeadlessTest, LoadsReadOnlyStoresThroughTheHtmlFilterAndCloses) {
  EXPECT_EQ(Convert(), QString());
  const QStringList expected = {
      "CreateServiceManager()",
      "CreateInstance(ServiceManager#1, \"com.sun.star.frame.Desktop\":QString)",
      "LoadComponentFromUrl(Desktop#2, \"" + FileUrlFromPath(m_source) +
          "\":QString, \"_blank\":QString, 0:qint16, [ReadOnly=\"true\":bool, Hidden=\"true\":bool, "
          "MacroExecutionMode=\"0\":short, UpdateDocMode=\"0\":short])",
      "StoreToUrl(Document#3, \"" + FileUrlFromPath(m_dir.path()) + "/.tessaly-PRIVATE/in%20%231.html" +
          "\":QString, [FilterName=\"HTML (StarCalc)\":QString, Overwrite=\"true\":bool])",
      "Close(Document#3, true:bool)",
  };
  // The store goes into a private folder beside the output, moved into place at the end.
  QStringList calls = m_office.calls;
  calls.replaceInStrings(QRegularExpression(QStringLiteral("/\\.tessaly-\\d+-\\d+/")),
                         QStringLiteral("/.tessaly-PRIVATE/"));
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(QFile::exists(m_output));
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("in #1.html"), QStringLiteral("in #1.ods")}));
}

TEST_F(ConvertHeadlessTest, AFailedStoreStillClosesTheDocumentAndIsTheErrorTold) {
  m_office.saveReportsFailure = true;
  m_office.failing.insert(QStringLiteral("Close"));
  EXPECT_EQ(Convert(), QStringLiteral("StoreToUrl failed"));
  EXPECT_EQ(m_office.calls.last(), QStringLiteral("Close(Document#3, true:bool)"));
}

TEST_F(ConvertHeadlessTest, AFailedCloseAfterAGoodStoreKeepsTheResult) {
  m_office.failing.insert(QStringLiteral("Close"));
  EXPECT_EQ(Convert(), QString());
  EXPECT_EQ(m_office.calls.last(), QStringLiteral("Close(Document#3, true:bool)"));
  EXPECT_TRUE(QFile::exists(m_output));
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("in #1.html"), QStringLiteral("in #1.ods")}));
}

TEST_F(ConvertHeadlessTest, AStoreThatWritesNothingFails) {
  m_office.saveWritesNothing = true;
  EXPECT_TRUE(Convert().contains(QStringLiteral("was not written"))) << qPrintable(Convert());
}

}  // namespace
}  // namespace tessaly
