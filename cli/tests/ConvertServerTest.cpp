// "tessaly convert --server" against a real "tessaly serve" with the real office: the same
// files, results, messages, report and exit status as the command without a server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>

#include "cli/Shard.h"
#include "core/PrintableText.h"
#include "office/UnoOffice.h"
#include "platform/NativePath.h"
#include "resources/OdsWriter.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeFixtures.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"
#include "tests/support/XlsxFixture.h"

namespace tessaly {
namespace {

// Runs `tessaly convert` as a child process. The environment is built in layers: first the system
// environment, then the office settings the test service also gets, then `extra`. Each later
// insert replaces a variable of the same name, so a test's own values win.
ProgramRun Convert(const QStringList& arguments, const QProcessEnvironment& extra = {}) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(ServiceOfficeEnvironment());
  // The default `extra` is empty, and inserting an empty environment changes nothing.
  environment.insert(extra);
  process.setProcessEnvironment(environment);
  process.setProgram(ProgramPath());
  process.setArguments(QStringList{QStringLiteral("convert")} + arguments);
  process.start();
  return FinishProgram(process);
}

// Every file below `folder` by relative path, its HTML without the lines that differ from
// run to run.
QMap<QString, QByteArray> ResultsBelow(const QString& folder) {
  // A QMap keeps its keys sorted, so `keys()` of two results can be compared as plain lists
  // whatever order the iterator walked the folder in.
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QByteArrayList kept;
    // Splitting on '\n' and joining again keeps every other byte as it was. Only whole lines
    // naming the generator, created or changed meta fields are dropped, since those change between
    // runs.
    for (const QByteArray& line : ReadAll(path).split('\n')) {
      if (!line.contains("name=\"generator\"") && !line.contains("name=\"created\"") &&
          !line.contains("name=\"changed\""))
        kept << line;
    }
    // Keys are relative to `folder`, so the "alone" and "server" folders produce equal maps when
    // their pages match.
    files.insert(QDir(folder).relativeFilePath(path), kept.join('\n'));
  }
  return files;
}

// What the command told, without what differs between two runs: the times, and the
// folder the results went to.
QString Told(QString text, const QString& outFolder) {
  // Each run writes to its own folder, so the folder is named OUT on both sides. For example,
  // "converted x -> /scratch/alone/a.html (0.42 s)" becomes "converted x -> OUT/a.html (T)".
  text.replace(outFolder, QStringLiteral("OUT"));
  // Only times written as digits, a dot and digits in parentheses are replaced; a time printed as
  // "(3 s)" would stay and make the two sides differ.
  return text.replace(QRegularExpression(QStringLiteral("\\(\\d+\\.\\d+ s\\)")),
                      QStringLiteral("(T)"));
}

// The report's files with their status, error and pages, the folder the results went to
// named alike.
QString ReportedFiles(const QString& report, const QString& outFolder) {
  QStringList lines;
  // A missing or unparsable report gives a null document, so the list comes out empty and each
  // total reads 0.
  const QJsonDocument json = QJsonDocument::fromJson(ReadAll(report));
  // One line per reported file, "source|output|status|error|pages", with pages joined by commas.
  // An absent field reads as an empty string.
  for (const QJsonValue file : json[QStringLiteral("files")].toArray()) {
    QStringList pages;
    for (const QJsonValue page : file[QStringLiteral("pages")].toArray()) pages << page.toString();
    lines << QStringList{file[QStringLiteral("source")].toString(),
                         file[QStringLiteral("output")].toString(),
                         file[QStringLiteral("status")].toString(),
                         file[QStringLiteral("error")].toString(), pages.join(u',')}
                 .join(u'|');
  }
  // The totals go last, so a difference in the counts alone also makes the two strings differ.
  lines << QStringLiteral("converted %1 failed %2 skipped %3")
               .arg(json[QStringLiteral("converted")].toInt())
               .arg(json[QStringLiteral("failed")].toInt())
               .arg(json[QStringLiteral("skipped")].toInt());
  // Sources sit under the shared "in" folder, so only outputs need the out folder replaced.
  return lines.join(u'\n').replace(outFolder, QStringLiteral("OUT"));
}

// Each test gets its own scratch folder; `Path` names a file inside it, and the alone and server
// runs write to sibling folders there.
class ConvertServerTest : public ::testing::Test {
 protected:
  // Every test stops before doing anything if the scratch folder reports it is not valid.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const QString& name) const { return m_dir.filePath(name); }

  // Parent folders are made first, so names such as "in/sub/e.ods" work. A failed ASSERT here only
  // leaves this helper, not the calling test.
  void MakeSheets(const QString& name, const QList<Sheet>& sheets) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path(name)).absolutePath()));
    QString error;
    ASSERT_TRUE(WriteOds(Path(name), sheets, &error)) << qPrintable(error);
  }

  ScratchFolder m_dir;
};

TEST_F(ConvertServerTest, SameResultsMessagesReportAndStatusAsWithoutAServer) {
  // a.ods's sheets give the split pages a-b-c.html and a-d.html; a-b.ods's sheet "c" also gives
  // a-b-c.html, which sets up the collision.
  MakeSheets(QStringLiteral("in/a.ods"), {Sheet{QStringLiteral("b-c"), {{QStringLiteral("one")}}},
                                          Sheet{QStringLiteral("d"), {{2}}}});
  // Its split page "a-b-c.html" is also a page of a.ods: the later of the two fails.
  MakeSheets(QStringLiteral("in/a-b.ods"), {Sheet{QStringLiteral("c"), {{QStringLiteral("x")}}}});
  MakeSheets(QStringLiteral("in/sub/e.ods"), {Sheet{QStringLiteral("E"), {{3.5}}}});
  // Plain text under an .ods name, so this file fails to convert on both sides.
  QFile broken(Path(QStringLiteral("in/sub/broken.ods")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("just text\n");
  broken.close();

  // One service serves every round. Only the server side's runs use it; the alone side converts by
  // itself.
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1")}, &error,
                            ServiceOfficeEnvironment()))
      << qPrintable(error);

  // Converting, then twice with --skip-existing: the first keeps records of what it wrote,
  // by which the second finds its pages up to date.
  for (const int round : {1, 2, 3}) {
    // Failures are labelled with the round, since all three rounds check the same things.
    SCOPED_TRACE(round);
    // Out folders are reused across rounds, so rounds 2 and 3 see the pages of the rounds before.
    const bool again = round > 1;
    QMap<QString, QString> told;
    QMap<QString, QString> reported;
    QMap<QString, QMap<QString, QByteArray>> results;
    QMap<QString, int> status;
    for (const QString& side : {QStringLiteral("alone"), QStringLiteral("server")}) {
      // Side "alone" writes to alone/ and alone.json, side "server" to server/ and server.json;
      // the input folder is the same for both.
      const QString out = Path(side);
      ASSERT_TRUE(QDir().mkpath(out));
      QStringList arguments = {QStringLiteral("--jobs"),
                               QStringLiteral("1"),
                               QStringLiteral("--split-sheets"),
                               QStringLiteral("--out"),
                               out,
                               QStringLiteral("--json"),
                               Path(side + QStringLiteral(".json")),
                               Path(QStringLiteral("in"))};
      if (again) arguments.prepend(QStringLiteral("--skip-existing"));
      if (side == QLatin1String("server"))
        arguments.prepend(QStringLiteral("--server=") + service.Socket());
      // Each side's exit status, stderr, report and pages are kept by side name for the
      // comparisons below.
      const ProgramRun run = Convert(arguments);
      status[side] = run.exitCode;
      told[side] = Told(run.errorOutput, out);
      reported[side] = ReportedFiles(Path(side + QStringLiteral(".json")), out);
      results[side] = ResultsBelow(out);
    }
    // Exit 1 in every round, because broken.ods and the collision fail each time; the server side
    // must also equal the alone side.
    EXPECT_EQ(status[QStringLiteral("server")], 1) << qPrintable(told[QStringLiteral("server")]);
    EXPECT_EQ(status[QStringLiteral("server")], status[QStringLiteral("alone")]);
    EXPECT_EQ(told[QStringLiteral("server")].toStdString(),
              told[QStringLiteral("alone")].toStdString());
    EXPECT_EQ(reported[QStringLiteral("server")].toStdString(),
              reported[QStringLiteral("alone")].toStdString());
    // QMap equality compares every relative path and the filtered bytes of every page.
    EXPECT_EQ(results[QStringLiteral("server")], results[QStringLiteral("alone")]);
    // a-b.ods comes first and takes a-b-c.html; a.ods, which would also write it, fails whole.
    EXPECT_EQ(results[QStringLiteral("server")].keys(),
              (QStringList{QStringLiteral("a-b-c.html"), QStringLiteral("sub/e-E.html")}));
    // The collision is reported in every round, even when --skip-existing skips other files.
    EXPECT_TRUE(told[QStringLiteral("server")].contains(QStringLiteral("is also a page of")))
        << qPrintable(told[QStringLiteral("server")]);
    // Only round 3 is checked for "up to date": per the comment above, round 2 leaves the records
    // that round 3 reads.
    if (round == 3) {
      EXPECT_TRUE(told[QStringLiteral("server")].contains(QStringLiteral("up to date")))
          << qPrintable(told[QStringLiteral("server")]);
    }
  }
  // The service must stop with status 0 after serving all the rounds.
  EXPECT_EQ(service.Stop().exitCode, 0);
}

// `percent` holds %1, %2 and %3, which QString::arg would fill in. Any path that ran a name
// through arg as a template would change it.
TEST_F(ConvertServerTest, OddNamesTravelByteForByteAndStayWhole) {
  // A byte that is no UTF-8 (a name from an older system), and places of a text template.
  const QString foreign = QStringLiteral("caf") + QChar(0xDCE9);
  const QString percent = QStringLiteral("good%1-%2-%3");
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("in"))));
  for (const QString& name : {foreign, percent}) {
    // Each file is written under a plain name and then moved. The odd name only ever passes
    // through rename, as bytes from NativePath::Encode.
    MakeSheets(QStringLiteral("made.ods"), {Sheet{QStringLiteral("S"), {{QStringLiteral("x")}}}});
    ASSERT_EQ(
        ::rename(QFile::encodeName(Path(QStringLiteral("made.ods"))).constData(),
                 NativePath::Encode(Path(QStringLiteral("in/") + name + QStringLiteral(".ods")))
                     .constData()),
        0);
  }
  // The service is started only after the odd files exist in "in".
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1")}, &error,
                            ServiceOfficeEnvironment()))
      << qPrintable(error);
  QMap<QString, QString> told;
  for (const QString& side : {QStringLiteral("alone"), QStringLiteral("server")}) {
    SCOPED_TRACE(side.toStdString());
    const QString out = Path(side);
    // Each side logs to its own file, so the log lines can be checked next to stderr.
    const QString log = Path(side + QStringLiteral(".log"));
    ASSERT_TRUE(QDir().mkpath(out));
    QStringList arguments = {QStringLiteral("--jobs"),  QStringLiteral("1"),
                             QStringLiteral("--log"),   log,
                             QStringLiteral("--out"),   out,
                             Path(QStringLiteral("in"))};
    if (side == QLatin1String("server"))
      arguments.prepend(QStringLiteral("--server=") + service.Socket());
    const ProgramRun run = Convert(arguments);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
    told[side] = Told(run.errorOutput, out);
    const QString logged = QString::fromUtf8(ReadAll(log));
    // The page must exist under the encoded bytes of the source's name, checked with access() so
    // no Qt decoding comes between.
    for (const QString& name : {foreign, percent}) {
      // The page has the source's very bytes for a name.
      EXPECT_EQ(
          ::access(NativePath::Encode(out + u'/' + name + QStringLiteral(".html")).constData(),
                   F_OK),
          0)
          << qPrintable(PrintableText(name));
      // Both tell the name as it is, the byte as it would be typed.
      const QString line =
          QStringLiteral("converted %1 -> %2 (")
              .arg(PrintableText(Path(QStringLiteral("in/") + name + QStringLiteral(".ods"))),
                   PrintableText(out + u'/' + name + QStringLiteral(".html")));
      // The expected line is built with the two-argument arg, which fills %1 and %2 in one pass.
      // Chained arg calls would instead fill placeholders inside the inserted percent name.
      EXPECT_TRUE(run.errorOutput.contains(line)) << qPrintable(run.errorOutput);
      EXPECT_TRUE(logged.contains(line)) << qPrintable(logged);
    }
  }
  // Apart from times and out folders, both sides print the same lines, the odd names included.
  EXPECT_EQ(told[QStringLiteral("server")].toStdString(),
            told[QStringLiteral("alone")].toStdString());
  // The service's own lines too.
  const ProgramRun end = service.Stop();
  EXPECT_EQ(end.exitCode, 0);
  // The service's stderr also names each source through PrintableText, so its log shows the odd
  // names the same way.
  for (const QString& name : {foreign, percent}) {
    EXPECT_TRUE(end.errorOutput.contains(
        QStringLiteral("converted ") +
        PrintableText(Path(QStringLiteral("in/") + name + QStringLiteral(".ods"))) +
        QStringLiteral(" -> ")))
        << qPrintable(end.errorOutput);
  }
}

// Two shards run one after the other through one server. The second must not replace a page the
// first wrote.
TEST_F(ConvertServerTest, SplitPagesOfTwoShardsThroughTheServerNeverReplaceEachOther) {
  // "a.ods" sheet "b-c" and "a-b.ods" sheet "c" both make a-b-c.html.
  MakeSheets(QStringLiteral("in/a.ods"),
             {Sheet{QStringLiteral("b-c"), {{QStringLiteral("from a")}}}});
  MakeSheets(QStringLiteral("in/a-b.ods"),
             {Sheet{QStringLiteral("c"), {{QStringLiteral("from a-b")}}}});
  // Starting at 2, the shard count grows until Shard::Of puts a.ods and a-b.ods in different
  // shards, so each run handles just one of the two.
  int count = 2;
  while (Shard::Of(QStringLiteral("a.ods"), count) == Shard::Of(QStringLiteral("a-b.ods"), count))
    ++count;
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1")}, &error,
                            ServiceOfficeEnvironment()))
      << qPrintable(error);
  // One shard after the other, each through the server, as without one.
  QStringList told;
  QList<int> exits;
  // a.ods's shard runs first and writes a-b-c.html. a-b.ods's shard runs second and meets that
  // page.
  for (const QString& key : {QStringLiteral("a.ods"), QStringLiteral("a-b.ods")}) {
    const ProgramRun run =
        Convert({QStringLiteral("--server=") + service.Socket(), QStringLiteral("--shard"),
                 QStringLiteral("%1/%2").arg(Shard::Of(key, count)).arg(count),
                 QStringLiteral("--split-sheets"), QStringLiteral("--out"),
                 Path(QStringLiteral("out")), Path(QStringLiteral("in"))});
    exits << run.exitCode;
    told << run.errorOutput;
  }
  // The first run succeeds (0); the second fails (1) over the page the first one wrote.
  EXPECT_EQ(exits, (QList<int>{0, 1})) << qPrintable(told.join(u'\n'));
  EXPECT_TRUE(told[1].contains(
      QStringLiteral("its page %1 is also a page of %2")
          .arg(Path(QStringLiteral("out/a-b-c.html")), Path(QStringLiteral("in/a.ods")))))
      << qPrintable(told[1]);
  EXPECT_TRUE(ReadAll(Path(QStringLiteral("out/a-b-c.html"))).contains("from a"));
  EXPECT_EQ(service.Stop().exitCode, 0);
}

// The page options (--images inline, --fragment, --split-sheets) and the password from the
// environment must change the server's output exactly as they change the output without a server.
TEST_F(ConvertServerTest, PageOptionsAndThePasswordReachTheServer) {
  OdsExtras picture;
  picture.embeddedPng = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/"
      "pLvAAAAAElFTkSuQmCC");
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("in"))));
  QString error;
  ASSERT_TRUE(WriteOds(Path(QStringLiteral("in/pictured.ods")),
                       {Sheet{QStringLiteral("One"), {{QStringLiteral("first")}}},
                        Sheet{QStringLiteral("Two"), {{QStringLiteral("second")}}}},
                       picture, &error))
      << qPrintable(error);
  // This plain file is only the source for the protected copy made below; it sits outside "in" and
  // is not converted.
  MakeSheets(QStringLiteral("source.ods"),
             {Sheet{QStringLiteral("S"), {{QStringLiteral("lock")}}}});
  const QString password = QStringLiteral("Zq9-pass word-Wx");
  {
    // A separate office with its own profile folder makes the password-protected file. It is
    // scoped so `maker` is gone before the service starts.
    OfficeLaunch launch;
    launch.headless = true;
    launch.profileRoot = Path(QStringLiteral("fixture-profiles"));
    UnoOffice maker(launch);
    ASSERT_TRUE(SaveWithPassword(maker, Path(QStringLiteral("source.ods")),
                                 Path(QStringLiteral("in/protected.ods")), password, &error))
        << qPrintable(error);
  }

  ServiceProcess service;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1")}, &error,
                            ServiceOfficeEnvironment()))
      << qPrintable(error);
  // Without the password the protected file fails alike; with it, it converts alike.
  for (const bool withPassword : {false, true}) {
    SCOPED_TRACE(withPassword);
    // The first round passes no password. The second adds TESSALY_PASSWORD on top of the system
    // environment through Convert's `extra`.
    QProcessEnvironment environment;
    if (withPassword) environment.insert(QStringLiteral("TESSALY_PASSWORD"), password);
    QMap<QString, QString> told;
    QMap<QString, QMap<QString, QByteArray>> results;
    QMap<QString, int> status;
    for (const QString& side : {QStringLiteral("alone"), QStringLiteral("server")}) {
      // A bool becomes 0 or 1, so the four runs write to alone0, server0, alone1 and server1 and
      // never share pages.
      const QString out = Path(side + QString::number(withPassword));
      ASSERT_TRUE(QDir().mkpath(out));
      // One file at a time, so that the lines come in one order.
      QStringList arguments = {QStringLiteral("--jobs"),     QStringLiteral("1"),
                               QStringLiteral("--images"),   QStringLiteral("inline"),
                               QStringLiteral("--fragment"), QStringLiteral("--split-sheets"),
                               QStringLiteral("--out"),      out,
                               Path(QStringLiteral("in"))};
      if (side == QLatin1String("server"))
        arguments.prepend(QStringLiteral("--server=") + service.Socket());
      const ProgramRun run = Convert(arguments, environment);
      status[side] = run.exitCode;
      told[side] = Told(run.errorOutput, out);
      results[side] = ResultsBelow(out);
    }
    // Without the password, protected.ods fails and the exit is 1; with it, everything converts
    // and the exit is 0.
    EXPECT_EQ(status[QStringLiteral("server")], withPassword ? 0 : 1)
        << qPrintable(told[QStringLiteral("server")]);
    EXPECT_EQ(status[QStringLiteral("server")], status[QStringLiteral("alone")]);
    EXPECT_EQ(told[QStringLiteral("server")].toStdString(),
              told[QStringLiteral("alone")].toStdString());
    EXPECT_EQ(results[QStringLiteral("server")], results[QStringLiteral("alone")]);
    // Fragments with their pictures inside, and no picture files.
    const QByteArray page = results[QStringLiteral("server")][QStringLiteral("pictured-One.html")];
    EXPECT_TRUE(page.contains("src=\"data:image/png;base64,")) << page.toStdString();
    EXPECT_FALSE(page.contains("<body")) << page.toStdString();
    // With the password there are three pages: pictured-One, pictured-Two and protected-S; without
    // it, two. Any separate picture file would raise the count.
    EXPECT_EQ(results[QStringLiteral("server")].size(), withPassword ? 3 : 2);
  }
  const ProgramRun end = service.Stop();
  EXPECT_EQ(end.exitCode, 0);
  // The password must not appear anywhere in the service's stderr.
  EXPECT_FALSE(end.errorOutput.contains(password));
}

// Options added later must reach the server as well: --recalc, the CSV separator and encoding,
// --formulas, --accessible and --header-rows.
TEST_F(ConvertServerTest, PageOptionsAddedLaterReachTheServerAndKeyTheRecords) {
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("in"))));
  QString error;
  // B1 carries a stale value of 999 for A1*10, so only a recalculation gives the 20 checked below.
  ASSERT_TRUE(WriteXlsx(Path(QStringLiteral("in/stale.xlsx")),
                        "<row r=\"1\"><c r=\"A1\"><v>2</v></c>"
                        "<c r=\"B1\"><f>A1*10</f><v>999</v></c></row>",
                        &error))
      << qPrintable(error);
  // Read as windows-1252, the non-ASCII byte gives the "ü" expected below. The semicolon separator
  // keeps "3,5" as one cell.
  ASSERT_TRUE(WriteAll(Path(QStringLiteral("in/names.csv")), "M\xfcller;3,5\n"));
  ServiceProcess service;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1")}, &error,
                            ServiceOfficeEnvironment()))
      << qPrintable(error);
  // --recalc is first, so `options.mid(1)` below drops exactly that option.
  const QStringList options = {QStringLiteral("--recalc"),
                               QStringLiteral("--csv-separator"),
                               QStringLiteral("semicolon"),
                               QStringLiteral("--csv-encoding"),
                               QStringLiteral("windows-1252"),
                               QStringLiteral("--formulas"),
                               QStringLiteral("--accessible"),
                               QStringLiteral("--header-rows"),
                               QStringLiteral("1")};
  QMap<QString, QMap<QString, QByteArray>> results;
  for (const QString& side : {QStringLiteral("alone"), QStringLiteral("server")}) {
    const QString out = Path(side);
    ASSERT_TRUE(QDir().mkpath(out));
    QStringList arguments =
        options + QStringList{QStringLiteral("--jobs"),  QStringLiteral("1"),
                              QStringLiteral("--ext"),   QStringLiteral("xlsx,csv"),
                              QStringLiteral("--out"),   out,
                              Path(QStringLiteral("in"))};
    if (side == QLatin1String("server"))
      arguments.prepend(QStringLiteral("--server=") + service.Socket());
    // Every file must convert on both sides with these options.
    const ProgramRun run = Convert(arguments);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
    results[side] = ResultsBelow(out);
  }
  EXPECT_EQ(results[QStringLiteral("server")], results[QStringLiteral("alone")]);
  QString cells;
  for (const QString& page : {QStringLiteral("names.html"), QStringLiteral("stale.html")})
    cells += HtmlCellTexts(Path(QStringLiteral("server/") + page)).join(u'|') + u'|';
  // The cells are names.csv's "Müller" and "3,5", then stale.xlsx's 2 and the recalculated 20,
  // each followed by '|'.
  EXPECT_EQ(cells, QStringLiteral("M\u00fcller|3,5|2|20|"));
  const QByteArray stale = ReadAll(Path(QStringLiteral("server/stale.html")));
  // The caption is expected because of --accessible. Row 1 becoming a column header with its
  // formula kept shows --header-rows 1 and --formulas.
  EXPECT_TRUE(stale.contains("<caption")) << stale.toStdString();
  EXPECT_TRUE(stale.contains("<th data-formula=\"=A1*10\" scope=\"col\"")) << stale.toStdString();

  // The records name the options: the same ones find the pages up to date, one fewer not.
  const QList<std::pair<QStringList, QString>> rounds = {
      {options, QStringLiteral("2 converted, 0 skipped, 0 failed")},
      {options, QStringLiteral("0 converted, 2 skipped, 0 failed")},
      {options.mid(1), QStringLiteral("2 converted, 0 skipped, 0 failed")},
      {options.mid(1), QStringLiteral("0 converted, 2 skipped, 0 failed")}};
  // Each round runs with --skip-existing on server/ through the server, with the options after the
  // input folder. The first round converts and leaves records. The second finds both pages up to
  // date. Dropping --recalc changes the options the records name, so the third converts again and
  // the fourth skips.
  for (const auto& [given, summary] : rounds) {
    const ProgramRun run =
        Convert(QStringList{QStringLiteral("--server=") + service.Socket(),
                            QStringLiteral("--skip-existing"), QStringLiteral("--ext"),
                            QStringLiteral("xlsx,csv"), QStringLiteral("--out"),
                            Path(QStringLiteral("server")), Path(QStringLiteral("in"))} +
                given);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
    EXPECT_TRUE(run.errorOutput.contains(summary)) << qPrintable(summary + run.errorOutput);
  }
  EXPECT_EQ(service.Stop().exitCode, 0);
}

// The socket path names no file, so no server can answer.
TEST_F(ConvertServerTest, NoServerAnsweringIsOneClearErrorAndExitThree) {
  MakeSheets(QStringLiteral("a.ods"), {Sheet{QStringLiteral("A"), {{1}}}});
  const QString report = Path(QStringLiteral("report.json"));
  const ProgramRun run = Convert({QStringLiteral("--server=") + Path(QStringLiteral("nobody.sock")),
                                  QStringLiteral("--json"), report, Path(QStringLiteral("a.ods"))});
  // Exit 3 with one message naming the socket that did not answer.
  EXPECT_EQ(run.exitCode, 3) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(
      QStringLiteral("no server answers on %1").arg(Path(QStringLiteral("nobody.sock")))))
      << qPrintable(run.errorOutput);
  // Nothing is converted: no page appears beside the source.
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("a.html"))));
  // The report is still written, and lists the file as skipped.
  const QJsonDocument json = QJsonDocument::fromJson(ReadAll(report));
  EXPECT_EQ(json[QStringLiteral("files")][0][QStringLiteral("status")].toString(),
            QStringLiteral("skipped"));
}

// --server with no value finds the socket under XDG_RUNTIME_DIR. The server is started here by
// hand so that it sees the same runtime folder.
TEST_F(ConvertServerTest, ServerAloneFindsTheDefaultSocket) {
  MakeSheets(QStringLiteral("a.ods"), {Sheet{QStringLiteral("A"), {{QStringLiteral("hello")}}}});
  const QString runtime = Path(QStringLiteral("runtime"));
  ASSERT_TRUE(QDir().mkpath(runtime));
  QProcessEnvironment environment = ServiceOfficeEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  QProcess server;
  QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
  all.insert(environment);
  server.setProcessEnvironment(all);
  server.setProgram(ProgramPath());
  server.setArguments({QStringLiteral("serve"), QStringLiteral("--jobs"), QStringLiteral("1")});
  server.start();
  const QString socket = runtime + QStringLiteral("/tessaly/tessaly.sock");
  // The wait is at most 300 times 100 ms. waitForFinished serves as the pause and returns early if
  // the server quits.
  for (int i = 0; i < 300 && !QFile::exists(socket); ++i) server.waitForFinished(100);
  ASSERT_TRUE(QFile::exists(socket));
  // In Qt's permission flags, 0x0077 covers the group and other bits; the socket's folder must
  // allow neither.
  EXPECT_EQ(QFileInfo(runtime + QStringLiteral("/tessaly")).permissions() & 0x0077, 0);

  // `environment` carries the runtime folder, so the bare --server finds the socket at the path
  // waited for above.
  const ProgramRun run =
      Convert({QStringLiteral("--server"), Path(QStringLiteral("a.ods"))}, environment);
  EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_TRUE(ReadAll(Path(QStringLiteral("a.html"))).contains("hello"));

  // Without a runtime folder there is no default to find.
  QProcessEnvironment none = QProcessEnvironment::systemEnvironment();
  none.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  QProcess convert;
  convert.setProcessEnvironment(none);
  convert.setProgram(ProgramPath());
  convert.setArguments(
      {QStringLiteral("convert"), QStringLiteral("--server"), Path(QStringLiteral("a.ods"))});
  convert.start();
  const ProgramRun refused = FinishProgram(convert);
  // With no runtime folder there is no default socket; the run exits 2 and names the missing
  // variable.
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(refused.errorOutput.contains(QStringLiteral("XDG_RUNTIME_DIR")))
      << qPrintable(refused.errorOutput);

  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  // After SIGTERM the server must end with status 0 and remove its socket.
  const ProgramRun end = FinishProgram(server);
  EXPECT_EQ(end.exitCode, 0) << qPrintable(end.errorOutput);
  EXPECT_FALSE(QFile::exists(socket));
}

}  // namespace
}  // namespace tessaly
