// The real program's "convert" command on the other formats the office reads: files the
// office itself writes as xlsx, xls, csv and flat XML during the test convert when named,
// --ext finds them in folders, and two sources with one result keep the first that converts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "conversion/output/OutputNaming.h"
#include "office/UnoOffice.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

// One format the fixture office writes: file extension, export filter name, and filter options. An
// empty options string means no FilterOptions property is passed.
struct Format {
  const char* extension;
  const char* filter;
  const char* options;  // the filter's options, or ""
};

// The order matters: tests below take kFormats[0] as xlsx and kFormats[1] as xls.
const Format kFormats[] = {
    {"xlsx", "Calc MS Excel 2007 XML", ""},
    {"xls", "MS Excel 97", ""},
    // Comma-separated, double quotes, UTF-8.
    {"csv", "Text - txt - csv (StarCalc)", "44,34,76,1"},
    {"fods", "OpenDocument Spreadsheet Flat XML", ""},
};

class ConvertFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // m_dir holds the test's files and m_profiles the office profiles. The fixture office uses the
    // "fixtures" profile below it, and runs of the program get the same root through
    // TESSALY_OFFICE_PROFILES.
    ASSERT_TRUE(m_dir.isValid() && m_profiles.isValid());
    OfficeLaunch launch;
    launch.headless = true;
    launch.profileRoot = m_profiles.filePath(QStringLiteral("fixtures"));
    m_office = std::make_unique<UnoOffice>(launch);
  }

  void TearDown() override {
    // The fixture office is released first, so it can end before the check below.
    m_office.reset();
    // Fails the test if WaitForNoOfficeUsing gives back anything for the profiles root, so no
    // office started here or by the program may be left running.
    EXPECT_TRUE(WaitForNoOfficeUsing(m_profiles.path()).isEmpty());
  }

  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  // The office writes `relative` in `format` from a document with one line of cells.
  void MakeFile(const QString& relative, const Format& format, const QString& text) {
    // Writes a one-row fixture.ods (text, 42, 2.5), loads it read-only without a frame, and stores
    // it to `target` with the format's filter. It then closes it and removes the fixture so the
    // next call can reuse the name.
    const QString target = Path(relative);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    const QString source = Path(QStringLiteral("fixture.ods"));
    QString error;
    ASSERT_TRUE(WriteOds(source, {Sheet{QStringLiteral("Data"), {{text, 42, 2.5}}}}, &error))
        << qPrintable(error);
    const OfficeRef document =
        m_office->LoadFrameless(FileUrlFromPath(source), {{"ReadOnly", true}});
    std::vector<PropertyValue> properties = {{"FilterName", QString::fromLatin1(format.filter)}};
    // Tests the first character, so "" leaves FilterOptions out, while the csv entry's options are
    // passed.
    if (*format.options)
      properties.push_back({"FilterOptions", QString::fromLatin1(format.options)});
    m_office->StoreToUrl(document, FileUrlFromPath(target), properties);
    m_office->Export().Close(document);
    QFile::remove(source);
    // Fails if the export left an empty or missing file, which would otherwise only show up later
    // as a conversion failure.
    ASSERT_TRUE(QFileInfo(target).size() > 0) << qPrintable(target);
  }

  ProgramRun Run(const QStringList& arguments) {
    QProcess process;
    process.setProgram(ProgramPath());
    process.setArguments(QStringList{QStringLiteral("convert")} + arguments);
    // The working directory is m_dir, so relative paths such as "named/book.xlsx" or "tree"
    // resolve inside the test folder.
    process.setWorkingDirectory(m_dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSALY_OFFICE_PROFILES"), m_profiles.path());
    process.setProcessEnvironment(environment);
    process.start();
    return FinishProgram(process);
  }

  // Any read error becomes a non-fatal failure, and whatever cells were read are still returned
  // for the caller's comparison.
  QStringList Cells(const QString& relative) {
    QString error;
    const QStringList cells = HtmlCellTexts(Path(relative), &error);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    return cells;
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_profiles;
  std::unique_ptr<UnoOffice> m_office;
};

TEST_F(ConvertFormatsTest, EveryFormatConvertsByNameAndExtFindsThemInFolders) {
  QStringList named;
  QStringList extensions;
  for (const Format& format : kFormats) {
    const QString extension = QString::fromLatin1(format.extension);
    // Every named file is called "book", so each gets its own --out folder below. Otherwise their
    // book.html results would clash.
    MakeFile(QStringLiteral("named/book.") + extension, format,
             QStringLiteral("named ") + extension);
    // One subfolder per extension under tree/sub, so the --ext run finds four books in separate
    // folders whose results do not clash.
    MakeFile(QStringLiteral("tree/sub/") + extension + QStringLiteral("/book.") + extension, format,
             QStringLiteral("found ") + extension);
    named << QStringLiteral("named/book.") + extension;
    extensions << extension;
  }
  // Left out of the folder: the default extensions, when --ext names others.
  QString error;
  ASSERT_TRUE(WriteOds(Path(QStringLiteral("tree/other.ods")), {Sheet{"Data", {{1}}}}, &error));

  for (const QString& file : named) {
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out/") + QFileInfo(file).suffix())));
    const ProgramRun run =
        Run({QStringLiteral("--out"), QStringLiteral("out/") + QFileInfo(file).suffix(), file});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(file) << qPrintable(run.errorOutput);
    const QString page = QStringLiteral("out/%1/book.html").arg(QFileInfo(file).suffix());
    // Expects the cells "named <ext>", "42", "2.5", read back from the page. The numbers come
    // through as the office shows them.
    EXPECT_EQ(Cells(page),
              (QStringList{QStringLiteral("named ") + QFileInfo(file).suffix(), "42", "2.5"}))
        << qPrintable(page);
  }

  // --ext "xlsx,xls,csv,fods" replaces the default extensions. The four books convert, and
  // other.ods is not picked up.
  ProgramRun run = Run({QStringLiteral("--ext"), extensions.join(u','), QStringLiteral("tree")});
  EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("4 converted, 0 failed")))
      << qPrintable(run.errorOutput);
  for (const QString& extension : extensions) {
    EXPECT_EQ(Cells(QStringLiteral("tree/sub/%1/book.html").arg(extension)).value(0),
              QStringLiteral("found ") + extension);
  }
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("tree/other.html"))));

  // The default extensions are the OpenDocument ones: the folder has none but other.ods.
  run = Run({QStringLiteral("tree")});
  EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("1 converted, 0 failed")))
      << qPrintable(run.errorOutput);
}

TEST_F(ConvertFormatsTest, TwoFormatsOfOneNameGiveOneResultAndTheLaterFails) {
  MakeFile(QStringLiteral("in/a.xlsx"), kFormats[0], QStringLiteral("from xlsx"));
  QString error;
  ASSERT_TRUE(WriteOds(Path(QStringLiteral("in/a.ods")),
                       {Sheet{QStringLiteral("Data"), {{QStringLiteral("from ods")}}}}, &error));

  // Found in a folder, in the order of their names: a.ods first.
  ProgramRun run = Run({QStringLiteral("--ext"), QStringLiteral("ods,xlsx"), QStringLiteral("in")});
  // Both sources map to in/a.html. a.ods sorts first and wins, and a.xlsx fails with an error
  // naming the result and its owner.
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(
      QStringLiteral("its result %1 is also the result of %2")
          .arg(Path(QStringLiteral("in/a.html")), Path(QStringLiteral("in/a.ods")))))
      << qPrintable(run.errorOutput);
  EXPECT_EQ(Cells(QStringLiteral("in/a.html")), QStringList{"from ods"});

  // Named on the command line, in the order given: a.xlsx first.
  QFile::remove(Path(QStringLiteral("in/a.html")));
  run = Run({QStringLiteral("in/a.xlsx"), QStringLiteral("in/a.ods")});
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("1 converted, 1 failed")))
      << qPrintable(run.errorOutput);
  EXPECT_EQ(Cells(QStringLiteral("in/a.html")).value(0), QStringLiteral("from xlsx"));
}

TEST_F(ConvertFormatsTest, ASourceThatFailsGivesItsResultToTheNextInLine) {
  // In the order of their names: a.ods, which cannot be read, then a.xls, then a.xlsx.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("in"))));
  // An empty a.ods sorts first and cannot be read. Its result then passes to a.xls, the next in
  // name order, and a.xlsx fails against a.xls.
  ASSERT_TRUE(WriteAll(Path(QStringLiteral("in/a.ods")), {}));
  MakeFile(QStringLiteral("in/a.xls"), kFormats[1], QStringLiteral("from xls"));
  MakeFile(QStringLiteral("in/a.xlsx"), kFormats[0], QStringLiteral("from xlsx"));
  {
    const QString report = Path(QStringLiteral("report.json"));
    const ProgramRun run = Run({QStringLiteral("--ext"), QStringLiteral("ods,xls,xlsx"),
                                QStringLiteral("--json"), report, QStringLiteral("in")});
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
    EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("1 converted, 2 failed")))
        << qPrintable(run.errorOutput);
    EXPECT_EQ(Cells(QStringLiteral("in/a.html")).value(0), QStringLiteral("from xls"));
    // The report says which file holds the result.
    QMap<QString, QString> errors;
    for (const QJsonValue file :
         QJsonDocument::fromJson(ReadAll(report))[QStringLiteral("files")].toArray()) {
      // Keyed by bare file name; an entry with a null error gives an empty string, as expected for
      // a.xls.
      errors.insert(QFileInfo(file[QStringLiteral("source")].toString()).fileName(),
                    file[QStringLiteral("error")].toString());
    }
    EXPECT_TRUE(errors[QStringLiteral("a.ods")].contains(QStringLiteral("the file is empty")));
    EXPECT_EQ(errors[QStringLiteral("a.xls")], QString());
    EXPECT_EQ(errors[QStringLiteral("a.xlsx")],
              QStringLiteral("its result %1 is also the result of %2")
                  .arg(Path(QStringLiteral("in/a.html")), Path(QStringLiteral("in/a.xls"))));
  }
}

}  // namespace
}  // namespace tessaly
