// The command line's walk and the names it takes, with the real office: every folder that
// can be read is walked whatever its name or the length of its path, what cannot be read
// fails the run, and names that are no UTF-8 keep their bytes from the walk, a --files-from
// list and the command line to the page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <ostream>

#include "tests/support/HtmlCells.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

// Names the system takes as bytes; the fixtures are made with the system's own calls, so
// that nothing under test makes them.
class ConvertTreeWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_root = QFile::encodeName(m_dir.path()) + '/';
  }

  // A one-sheet document whose cell reads `value`, at `relative` (bytes).
  void MakeSheet(const QByteArray& relative, const QString& value) {
    const QByteArray path = m_root + relative;
    MakeFolders(path.left(path.lastIndexOf('/')));
    const QString written = m_dir.filePath(QStringLiteral("fixture.ods"));
    QString error;
    ASSERT_TRUE(WriteOds(written, {Sheet{QStringLiteral("Data"), {{value}}}}, &error))
        << error.toStdString();
    ASSERT_EQ(::rename(QFile::encodeName(written).constData(), path.constData()), 0)
        << relative.toStdString();
  }

  // The cell texts of the page at `relative` (bytes), read through a second name.
  QStringList PageAt(const QByteArray& relative) {
    const QString copy = m_dir.filePath(QStringLiteral("page-read.html"));
    QFile::remove(copy);
    if (::link((m_root + relative).constData(), QFile::encodeName(copy).constData()) != 0) {
      return {QStringLiteral("no page at ") + QString::fromLatin1(relative.toPercentEncoding("/"))};
    }
    return HtmlCellTexts(copy);
  }

  // Runs "tessaly convert" in the temporary folder with arguments given as bytes: the
  // shell hands them on as they are, which QProcess's own conversion would not.
  ProgramRun Convert(const QList<QByteArray>& arguments) {
    QStringList escaped;
    for (const QByteArray& argument : arguments) {
      QString text;
      for (const char byte : argument) {
        const auto code = static_cast<unsigned char>(byte);
        text += code >= 0x20 && code < 0x7f && byte != '\\'
                    ? QString(QChar(code))
                    : QStringLiteral("\\0%1").arg(code, 3, 8, QLatin1Char('0'));
      }
      escaped << text;
    }
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("program=$1; shift; for a; do set -- \"$@\" \"$(printf %b "
                                   "\"$a\")\"; shift; done; exec \"$program\" convert \"$@\""),
                    QStringLiteral("sh"), ProgramPath()} +
        escaped);
    process.start();
    return FinishProgram(process);
  }

  ScratchFolder m_dir;
  QByteArray m_root;
};

// The trees the window's rules leave partly unwalked, converted in place; every page lands
// beside its source under the source's own bytes.
TEST_F(ConvertTreeWalkTest, WalksEveryFolderThatCanBeRead) {
  const QList<QByteArray> sources = {
      "in/top.ods",
      "in/Q&A?/faq.ods",
      "in/ctl\x01 tab\t/c.ods",
      "in/caf\xe9/latin.ods",
      "in/" + QByteArray(250, 'x') + "/sub/deep.ods",
      "in/names/\xff\xfe.ods",
  };
  for (qsizetype i = 0; i < sources.size(); ++i) MakeSheet(sources[i], QString::number(i + 1));

  const ProgramRun run = Convert({"in"});
  EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("6 converted, 0 failed\n")))
      << run.errorOutput.toStdString();
  for (qsizetype i = 0; i < sources.size(); ++i) {
    const QByteArray page = sources[i].left(sources[i].size() - 3) + "html";
    EXPECT_EQ(PageAt(page), QStringList{QString::number(i + 1)}) << page.toStdString();
  }
}

// A folder the system cannot open (here: its path is longer than a path may be, which no
// user can open) fails the run, in every shard, and the rest still converts.
TEST_F(ConvertTreeWalkTest, AFolderThatCannotBeReadFailsTheRun) {
  MakeSheet("in/ok.ods", QStringLiteral("ok"));
  MakeFolders(m_root + "in/deep");
  ASSERT_TRUE(MakeTooDeepFolders(m_root + "in/deep"));

  for (const char* shard : {"1/2", "2/2"}) {
    const ProgramRun run = Convert({"--shard", shard, "--json", "report.json", "in"});
    EXPECT_EQ(run.exitCode, 1) << run.errorOutput.toStdString();
    EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("the folder cannot be read")))
        << run.errorOutput.left(2000).toStdString();
    QFile report(m_dir.filePath(QStringLiteral("report.json")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QJsonDocument json = QJsonDocument::fromJson(report.readAll());
    EXPECT_EQ(json[QStringLiteral("failed")].toInt(), 1);
    int folders = 0;
    for (const QJsonValue& file : json[QStringLiteral("files")].toArray()) {
      if (file[QStringLiteral("status")].toString() != QLatin1String("failed")) continue;
      ++folders;
      EXPECT_TRUE(file[QStringLiteral("source")].toString().startsWith(m_dir.filePath("in/deep/")));
      EXPECT_EQ(file[QStringLiteral("error")].toString(),
                QStringLiteral("the folder cannot be read (File name too long)"));
    }
    EXPECT_EQ(folders, 1);
  }
  EXPECT_EQ(PageAt("in/ok.html"), QStringList{QStringLiteral("ok")});
}

// Names that are no UTF-8 named by a list and on the command line: the pages are named with
// the same bytes, under --out, with the list's tree mirrored.
TEST_F(ConvertTreeWalkTest, NamesThatAreNoUtf8KeepTheirBytes) {
  MakeSheet("listed/caf\xe9.ods", QStringLiteral("listed"));
  MakeSheet("named/\xff.ods", QStringLiteral("named"));
  MakeFolders(m_root + "out\x80");
  QFile list(m_dir.filePath(QStringLiteral("list")));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write("listed/caf\xe9.ods\n");
  list.close();

  const ProgramRun run =
      Convert({"--out", "out\x80", "--files-from", "list", m_root + "named/\xff.ods"});
  EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
  EXPECT_EQ(PageAt("out\x80/listed/caf\xe9.html"), QStringList{QStringLiteral("listed")});
  EXPECT_EQ(PageAt("out\x80/\xff.html"), QStringList{QStringLiteral("named")});
}

}  // namespace
}  // namespace tessaly
