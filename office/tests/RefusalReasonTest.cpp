// What a file shows about why the office cannot take it, told in words: files of other
// kinds by their first bytes, and the faults of a package, without an office.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "office/RefusalReason.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

TEST(RefusalReasonTest, OtherKindsAreKnownByTheirFirstBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QList<std::pair<QByteArray, QString>> cases = {
      {"%PDF-1.4\n1 0 obj\n", "it is a PDF, not a spreadsheet"},
      {QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "it is a PNG picture, not a spreadsheet"},
      {"\xff\xd8\xff\xe0 JFIF", "it is a JPEG picture, not a spreadsheet"},
      // Text and packages are the office's to judge.
      {"a,b,c\n1,2,3\n", ""},
      {"PK\x03\x04", ""},
  };
  for (const auto& [head, reason] : cases) {
    const QString path = dir.filePath(QStringLiteral("given.ods"));
    ASSERT_TRUE(WriteAll(path, head));
    EXPECT_EQ(RefusalReason::OtherKind(path).toStdString(), reason.toStdString());
  }
}

TEST(RefusalReasonTest, APackagesFaultIsItsLargePartOrItsXml) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QList<Sheet> sheets = {Sheet{QStringLiteral("S"), {{1}}}};
  struct Case {
    const char* name;
    OdsExtras extras;
    QString reason;  // how the reason starts; empty: none found
  };
  OdsExtras large;
  large.embeddedPng = QByteArray(2 * 1024 * 1024, '\0');
  OdsExtras cut;
  cut.contentCutAt = 400;
  OdsExtras entities;
  entities.contentDoctype = "<!DOCTYPE office:document-content [<!ENTITY a \"aaaa\">]>";
  entities.contentEntity = "a";
  const QList<Case> cases = {
      {"sound", {}, ""},
      {"large", large, "a part of the package (Pictures/picture.png) is larger than 1 MB unpacked"},
      {"cut", cut, "the document's XML is not well formed (content.xml, line 1: "},
      {"entities", entities, "the document's XML declares entities of its own (content.xml)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QLatin1String(c.name) + QStringLiteral(".ods"));
    ASSERT_TRUE(WriteOds(path, sheets, c.extras));
    const QString fault = RefusalReason::PackageFault(path, 1024 * 1024);
    EXPECT_TRUE(c.reason.isEmpty() ? fault.isEmpty() : fault.startsWith(c.reason))
        << qPrintable(fault);
  }
}

TEST(RefusalReasonTest, TheOfficesErrorCodesThatSaySomethingAreWords) {
  const QList<std::pair<unsigned int, QString>> cases = {
      // An access refused (measured: a store under a name too long for the file system).
      {0x507, "the office was refused access to the file"},
      // The spreadsheet import's "format error" at a place in the content (measured).
      {0x4040b10,
       "its content cannot be read: it is damaged, or of another format than its name says"},
      {0x0, ""},
  };
  for (const auto& [code, words] : cases) {
    EXPECT_EQ(RefusalReason::OfficeErrorCode(code).toStdString(), words.toStdString()) << code;
  }
}

}  // namespace
}  // namespace tessaly
