#include "cli/ConvertCommand.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>

#include "cli/ConvertProgress.h"
#include "cli/FileList.h"
#include "cli/LineQueue.h"
#include "cli/ProgramArguments.h"
#include "cli/RunLog.h"
#include "cli/Shard.h"
#include "conversion/ConvertWorkers.h"
#include "conversion/OutputNaming.h"
#include "conversion/OutputTree.h"
#include "conversion/UnoOfficeFactory.h"
#include "core/ConversionLimits.h"
#include "core/NumberedProcedure.h"
#include "joblist/FolderFiles.h"
#include "joblist/FolderScanner.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/SignalWatcher.h"

namespace tessaly {

namespace {

const QString kCommand = QStringLiteral("tessaly convert");
const QString kDefaultExtensions = QStringLiteral("ods,ots,sxc,stc");
constexpr int kNoOfficeStatus = 3;

const char* const kHelpDescription =
    "Converts spreadsheets to HTML with the office's \"HTML (StarCalc)\" filter, several\n"
    "at a time, without any window.";

const char* const kHelpDetails =
    "\n"
    "Each PATH is a file, converted whatever its name, or a folder, searched with all\n"
    "the folders below it for files with one of the extensions of --ext. As the window's\n"
    "folder command does, the search leaves out names beginning with \"~\" and hidden\n"
    "files (names beginning with \".\") that are not read-only. A file named twice is\n"
    "converted once.\n"
    "\n"
    "A --files-from list names one file a line (NUL-separated with -0), relative to the\n"
    "current folder; its files are taken whatever their names. A line that names no file\n"
    "fails as a file does. `find DIR -name '*.ods' -print0 | tessaly convert -0\n"
    "--files-from -` converts what find found.\n"
    "\n"
    "Results are named as in the window: the source's name with its extension replaced\n"
    "by \"html\", next to the source, or under DIR with --out. DIR must exist and be\n"
    "writable. A folder's tree is mirrored under DIR (FOLDER/sub/a.ods gives DIR/sub/a.html,\n"
    "missing subfolders are made); files named one by one, and list lines with an\n"
    "absolute path or one leading out of the current folder, land in DIR itself; with\n"
    "--flat every result lands in DIR itself. An existing result is replaced, unless\n"
    "--skip-existing finds it newer than its source. When two sources would give the\n"
    "same result, the later one fails and the first result stays.\n"
    "\n"
    "--sheet picks sheets by name (exact, else ignoring case) or, when no sheet has that\n"
    "name, by number counting from 1 among the sheets the page would show; the page shows\n"
    "them in the document's order. A file without such a sheet fails with the names of\n"
    "its sheets. --split-sheets writes one page per shown (or picked) sheet, BASE-SHEET.html,\n"
    "the sheet's name made safe for a file name and equal names numbered -2, -3, ...;\n"
    "a file whose page would be another file's page fails instead of replacing it.\n"
    "Hidden sheets are never exported. The source is never changed: sheets are left out of\n"
    "the office's loaded copy only.\n"
    "\n"
    "--shard K/N takes, of all the files the arguments name, those whose path relative\n"
    "to the argument it came from (a folder's file: its path below the folder; a file or\n"
    "list line: as written) falls into part K of N by its SHA-1. Runs of 1/N to N/N with\n"
    "the same arguments, on as many machines, convert every file exactly once.\n"
    "\n"
    "Every office works with a private profile (kept for the next run) and stops when\n"
    "the command ends. A call into an office that takes longer than --timeout stops\n"
    "that office; the file fails and a new office takes the next one. So does an office\n"
    "that needs more memory than --memory-limit allows. No more offices\n"
    "run than there are free profiles. An office that cannot be started leaves its\n"
    "files to the others; when none can be started, the command stops at once and\n"
    "says what it tried and why it failed.\n"
    "\n"
    "SIGINT, SIGTERM or SIGHUP stop the command in an orderly way: no further file is\n"
    "started, the offices are stopped, no half-written result is left, the report is\n"
    "written, and the exit status is 128 + the signal's number (130, 143, 129).\n"
    "\n"
    "Standard error shows every file's outcome, below it a live bar with done/total,\n"
    "rate and time left when it is a terminal, and at the end the line\n"
    "\"N converted, M failed\" (\"N converted, S skipped, M failed\" with --skip-existing).\n"
    "With --quiet only failures and that line are shown. --verbose adds every office\n"
    "call with the time it took. --log appends the outcome lines and the summary, each\n"
    "with a time stamp, to FILE.\n"
    "\n"
    "The --json report holds: files (in the order of the command line, each with\n"
    "source, output, status \"converted\", \"failed\" or \"skipped\" (up to date with\n"
    "--skip-existing, or never tried: no office could be started, or the command was\n"
    "stopped), error (null unless failed or never tried), seconds, and with --split-sheets\n"
    "pages: the pages written), converted, failed, skipped, jobs (offices at once),\n"
    "stopped_by (the signal's name, or null), seconds (the whole run), peak_memory_kib\n"
    "(the largest memory this program itself used, the offices not counted) and, with\n"
    "--shard, shard (\"K/N\").\n"
    "\n"
    "Exit status: 0 when every file was converted or up to date (also when there was\n"
    "none), 1 when any failed, 2 for wrong usage (then nothing is converted), 3 when no\n"
    "office could be started for the files left, 128 + N when stopped by signal N.\n"
    "\n"
    "Environment: TESSALY_OFFICE is the office program to use (default: soffice);\n"
    "TESSALY_OFFICE_PROFILES the folder of the offices' private profiles.\n";

struct Options {
  QStringList paths;
  QString outFolder;  // empty: each result next to its source
  int jobs = 1;
  int timeoutSeconds = ConversionLimits::kDefaultCallTimeoutSeconds;
  int memoryLimitMb = -1;  // -1: a share of the machine's memory for each office
  QStringList patterns;
  QString jsonPath;
  bool quiet = false;
  bool verbose = false;
  QString logPath;
  PageOptions pages;
  bool flat = false;
  bool skipExisting = false;
  int restartAfter = ConversionLimits::kDefaultRestartAfterDocuments;
  // Every --files-from list with its entries, read before any work.
  QList<std::pair<QString, QList<FileList::Entry>>> lists;
  std::optional<Shard> shard;
};

struct UsageError {
  QString message;
};

void Print(std::FILE* out, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), out);
  std::fflush(out);
}

// A failed step of the folder walk, which goes on after it, is a warning here.
void WarnOfFailedStep(const FailedStep& failed) {
  const QString where = failed.location + QStringLiteral("at line ") + QString::number(failed.step);
  Print(stderr, QStringLiteral("%1: warning: %2 (%3)\n").arg(kCommand, failed.description, where));
}

int PositiveNumber(const QString& text, const QString& option, int minimum) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < minimum) {
    throw UsageError{QStringLiteral("--%1 needs a whole number of at least %2, not \"%3\"")
                         .arg(option)
                         .arg(minimum)
                         .arg(text)};
  }
  return value;
}

QString AbsolutePath(const QString& path) {
  // The current folder as the system names it: its bytes need not be UTF-8.
  return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                    : NativePath::CurrentFolder() + u'/' + path);
}

void CheckOutputFolder(const QString& folder) {
  if (!FileSystem::IsFolder(folder)) {
    throw UsageError{(FileSystem::PathExists(folder)
                          ? QStringLiteral("the output folder %1 is not a folder")
                          : QStringLiteral("the output folder %1 does not exist"))
                         .arg(folder)};
  }
  // Trying is the only sure test: permissions, read-only mounts and full disks all show.
  QString error;
  if (!FileSystem::CanWriteInto(folder, &error)) {
    throw UsageError{
        QStringLiteral("the output folder %1 cannot be written: %2").arg(folder, error)};
  }
}

// Parses the arguments; returns nothing when help or the version was asked for (and shown).
std::optional<Options> ParseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(kHelpDescription));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help."));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
  const QCommandLineOption out(QStringLiteral("out"),
                               QStringLiteral("Write the results into DIR instead of next to "
                                              "each source."),
                               QStringLiteral("DIR"));
  const QCommandLineOption jobs(QStringLiteral("jobs"),
                                QStringLiteral("Convert with N offices at once (default: the "
                                               "number of cores, %1).")
                                    .arg(QThread::idealThreadCount()),
                                QStringLiteral("N"));
  const QCommandLineOption timeout(
      QStringLiteral("timeout"),
      QStringLiteral("Give up a file when the office has not answered within SECONDS "
                     "(default %1; 0 waits for ever).")
          .arg(ConversionLimits::kDefaultCallTimeoutSeconds),
      QStringLiteral("SECONDS"));
  const QCommandLineOption memoryLimit(
      QStringLiteral("memory-limit"),
      QStringLiteral("Stop an office that needs more than MB megabytes of memory; its file "
                     "fails (default: the machine's memory / (N + 1), 1536 to 4096; 0: none)."),
      QStringLiteral("MB"));
  const QCommandLineOption ext(QStringLiteral("ext"),
                               QStringLiteral("Extensions searched for in folders, separated "
                                              "by commas (default %1).")
                                   .arg(kDefaultExtensions),
                               QStringLiteral("LIST"));
  const QCommandLineOption json(QStringLiteral("json"),
                                QStringLiteral("Write a report of every file to FILE."),
                                QStringLiteral("FILE"));
  const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                 QStringLiteral("Show no progress, only failures and the "
                                                "summary."));
  const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                   QStringLiteral("Also show every office call with the time it "
                                                  "took."));
  const QCommandLineOption log(QStringLiteral("log"),
                               QStringLiteral("Append every file's outcome and the summary, with "
                                              "time stamps, to FILE."),
                               QStringLiteral("FILE"));
  const QCommandLineOption sheet(QStringLiteral("sheet"),
                                 QStringLiteral("Only this sheet in the page: a name, or a number "
                                                "counting from 1 among the shown sheets. May be "
                                                "given more than once."),
                                 QStringLiteral("NAME|N"));
  const QCommandLineOption splitSheets(QStringLiteral("split-sheets"),
                                       QStringLiteral("One page per shown sheet, named "
                                                      "BASE-SHEET.html."));
  const QCommandLineOption images(QStringLiteral("images"),
                                  QStringLiteral("files: write the pictures beside the page "
                                                 "(default); skip: no pictures, and the page "
                                                 "refers to none."),
                                  QStringLiteral("files|skip"));
  const QCommandLineOption flat(QStringLiteral("flat"),
                                QStringLiteral("With --out, put every result in DIR itself "
                                               "instead of mirroring folder trees."));
  const QCommandLineOption skipExisting(QStringLiteral("skip-existing"),
                                        QStringLiteral("Leave out a file whose result exists and "
                                                       "is newer than the file."));
  const QCommandLineOption restartAfter(
      QStringLiteral("restart-after"),
      QStringLiteral("Restart each office after N documents (default %1; 0 never).")
          .arg(ConversionLimits::kDefaultRestartAfterDocuments),
      QStringLiteral("N"));
  const QCommandLineOption filesFrom(QStringLiteral("files-from"),
                                     QStringLiteral("Also convert the files listed in FILE, one a "
                                                    "line (\"-\": standard input). May be given "
                                                    "more than once."),
                                     QStringLiteral("FILE"));
  const QCommandLineOption nul(QStringLiteral("0"),
                               QStringLiteral("The --files-from lists separate their paths with "
                                              "NUL characters instead of line ends."));
  const QCommandLineOption shard(QStringLiteral("shard"),
                                 QStringLiteral("Convert only part K of N of the files, for "
                                                "spreading one batch over N runs."),
                                 QStringLiteral("K/N"));
  parser.addOptions({help, version,      out,          jobs,      timeout, memoryLimit, ext,
                     json, quiet,        verbose,      log,       sheet,   splitSheets, images,
                     flat, skipExisting, restartAfter, filesFrom, nul,     shard});
  parser.addPositionalArgument(QStringLiteral("PATH"),
                               QStringLiteral("A spreadsheet file, or a folder to search."),
                               QStringLiteral("[PATH]..."));
  if (!parser.parse(QStringList{kCommand} + arguments)) {
    throw UsageError{parser.errorText()};
  }
  if (parser.isSet(help)) {
    QString text = parser.helpText();
    // The parser names the program only; this is one of its commands.
    text.replace(QRegularExpression(QStringLiteral("^Usage: \\S+(.*)\n")),
                 QStringLiteral("Usage: ") + kCommand + QStringLiteral("\\1\n\n"));
    Print(stdout, text + QString::fromUtf8(kHelpDetails));
    return std::nullopt;
  }
  if (parser.isSet(version)) {
    Print(stdout, ProgramArguments::VersionText() + u'\n');
    return std::nullopt;
  }

  Options options;
  options.paths = parser.positionalArguments();
  if (options.paths.isEmpty() && !parser.isSet(filesFrom)) {
    throw UsageError{QStringLiteral("no PATH given, and no --files-from")};
  }
  options.jobs = parser.isSet(jobs) ? PositiveNumber(parser.value(jobs), QStringLiteral("jobs"), 1)
                                    : std::max(1, QThread::idealThreadCount());
  if (parser.isSet(timeout)) {
    options.timeoutSeconds = PositiveNumber(parser.value(timeout), QStringLiteral("timeout"), 0);
  }
  if (parser.isSet(memoryLimit)) {
    options.memoryLimitMb =
        PositiveNumber(parser.value(memoryLimit), QStringLiteral("memory-limit"), 0);
  }
  const QString extensions = parser.isSet(ext) ? parser.value(ext) : kDefaultExtensions;
  for (QString extension : extensions.split(u',')) {
    extension = extension.trimmed();
    if (extension.startsWith(u'.')) extension.remove(0, 1);
    if (!extension.isEmpty()) options.patterns.append(QStringLiteral("*.") + extension);
  }
  if (options.patterns.isEmpty()) {
    throw UsageError{QStringLiteral("--ext names no extension")};
  }
  options.quiet = parser.isSet(quiet);
  options.verbose = parser.isSet(verbose);
  options.logPath = parser.value(log);
  if (parser.isSet(log) && options.logPath.isEmpty())
    throw UsageError{QStringLiteral("--log names no file")};
  for (const QString& name : parser.values(sheet)) {
    if (name.isEmpty()) throw UsageError{QStringLiteral("--sheet names no sheet")};
    options.pages.sheets << name;
  }
  options.pages.splitSheets = parser.isSet(splitSheets);
  if (parser.isSet(images)) {
    const QString value = parser.value(images);
    if (value != QLatin1String("files") && value != QLatin1String("skip")) {
      throw UsageError{
          QStringLiteral("--images takes \"files\" or \"skip\", not \"%1\"").arg(value)};
    }
    options.pages.skipImages = value == QLatin1String("skip");
  }
  options.flat = parser.isSet(flat);
  options.skipExisting = options.pages.skipExisting = parser.isSet(skipExisting);
  if (parser.isSet(restartAfter)) {
    options.restartAfter =
        PositiveNumber(parser.value(restartAfter), QStringLiteral("restart-after"), 0);
  }
  if (parser.isSet(shard)) {
    QString error;
    options.shard = Shard::Parse(parser.value(shard), &error);
    if (!options.shard) throw UsageError{error};
  }
  if (parser.isSet(nul) && !parser.isSet(filesFrom)) {
    throw UsageError{QStringLiteral("-0 is for the lists of --files-from, and none is given")};
  }
  const QStringList lists = parser.values(filesFrom);
  if (lists.count(QStringLiteral("-")) > 1) {
    throw UsageError{QStringLiteral("standard input can be read as one --files-from list only")};
  }
  for (const QString& list : lists) {
    if (list.isEmpty()) throw UsageError{QStringLiteral("--files-from names no file")};
    QString error;
    const auto entries = FileList::Read(list, parser.isSet(nul), &error);
    if (!entries) throw UsageError{error};
    options.lists.append({list, *entries});
  }
  options.jsonPath = parser.value(json);
  if (parser.isSet(out)) {
    if (parser.value(out).isEmpty()) throw UsageError{QStringLiteral("--out names no folder")};
    options.outFolder = AbsolutePath(parser.value(out));
    CheckOutputFolder(options.outFolder);
  }
  return options;
}

// Every file to convert, in the order of the command line, each source once, with the
// path its shard is chosen by. Files that cannot be converted at all are done (failed)
// already; files outside the shard are left out.
QList<ConvertJob> CollectJobs(const Options& options) {
  FolderScanner scanner(WarnOfFailedStep, [] {});
  NumberedProcedure steps(WarnOfFailedStep, QStringLiteral("in ") + kCommand + u' ');

  QList<ConvertJob> jobs;
  QStringList shardKeys;
  // A folder that cannot be read fails as a file does; every shard tells it, as any of
  // them may have files in there.
  scanner.WalkEveryReadableFolder([&](const QString& folder, const QString& reason) {
    ConvertJob job;
    job.source = folder;
    job.error = QStringLiteral("the folder cannot be read (%1)").arg(reason);
    job.done = true;
    jobs.append(job);
    shardKeys.append(QString());
  });
  QSet<QString> sources;
  QHash<QString, QString> outputOwners;
  const OutputChoice choice =
      options.outFolder.isEmpty() ? OutputChoice::SourceFolder : OutputChoice::ChosenFolder;

  // `below`: the source's path below the folder it was found in, when its tree is
  // mirrored; `failure`: why a listed path is no file, when it is none.
  const auto add = [&](const QString& source, const QString& shardKey, const QString& below,
                       const QString& failure = {}) {
    // The same file reached by another path (a link, a folder named twice) counts once.
    QString identity = FileSystem::CanonicalPath(source);
    if (identity.isEmpty()) identity = source;
    if (sources.contains(identity)) return;
    sources.insert(identity);
    ConvertJob job;
    job.source = source;
    job.output = !options.outFolder.isEmpty() && !options.flat && !below.isEmpty()
                     ? MirroredOutputPath(options.outFolder, below)
                     : DeriveOutputPath(source, choice, options.outFolder);
    const QString outputKey = QDir::cleanPath(job.output);
    if (!failure.isEmpty()) {
      job.error = failure;
    } else if (!FileSystem::IsExistingFile(source)) {
      job.error = FileSystem::PathExists(source) ? QStringLiteral("the file cannot be read")
                                                 : QStringLiteral("no such file or folder");
    } else if (outputKey == QDir::cleanPath(source)) {
      job.error = QStringLiteral("its result would replace the file itself");
    } else if (outputOwners.contains(outputKey)) {
      job.error = QStringLiteral("its result %1 is also the result of %2")
                      .arg(job.output, outputOwners.value(outputKey));
    } else {
      outputOwners.insert(outputKey, source);
    }
    job.done = !job.error.isEmpty();
    jobs.append(job);
    shardKeys.append(shardKey);
  };

  for (const QString& path : options.paths) {
    const QString absolute = AbsolutePath(path);
    if (!FileSystem::IsFolder(absolute)) {
      add(absolute, QDir::cleanPath(path), QString());
      continue;
    }
    const QStringList files = FilesInTree(scanner, steps, absolute, options.patterns);
    if (files.isEmpty()) {
      Print(stderr, QStringLiteral("%1: warning: no files matching %2 in %3\n")
                        .arg(kCommand, options.patterns.join(QStringLiteral(", ")), absolute));
    }
    for (const QString& file : files) {
      const QString below = PathBelow(absolute, file);
      add(file, below, below);
    }
  }
  const QString here = NativePath::CurrentFolder();
  for (const auto& [list, entries] : options.lists) {
    const QString listName = list == u'-' ? QStringLiteral("standard input") : list;
    for (const FileList::Entry& entry : entries) {
      const QString absolute = AbsolutePath(entry.path);
      QString failure;
      if (FileSystem::IsFolder(absolute)) {
        failure =
            QStringLiteral("a folder, not a file (line %1 of %2)").arg(entry.number).arg(listName);
      } else if (!FileSystem::PathExists(absolute)) {
        failure = QStringLiteral("no such file (line %1 of %2)").arg(entry.number).arg(listName);
      }
      add(absolute, QDir::cleanPath(entry.path),
          QDir::isRelativePath(entry.path) ? PathBelow(here, absolute) : QString(), failure);
    }
  }

  // Chosen after the whole list is known, so that every shard agrees on which copy of a
  // file counts and which of two same results fails.
  QList<ConvertJob> taken;
  for (qsizetype i = 0; i < jobs.size(); ++i) {
    if (options.shard && !shardKeys[i].isEmpty() && !options.shard->Contains(shardKeys[i]))
      continue;
    ConvertJob& job = jobs[i];
    if (options.skipExisting && !job.done && !options.pages.splitSheets &&
        IsUpToDate(job.output, job.source)) {
      job.done = job.skipped = true;
    }
    taken.append(job);
  }
  return taken;
}

QString StatusOf(const ConvertJob& job) {
  if (job.converted) return QStringLiteral("converted");
  return job.done && !job.skipped ? QStringLiteral("failed") : QStringLiteral("skipped");
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

bool WriteReport(QFile& file, const Options& options, const QList<ConvertJob>& jobs, int workers,
                 int signal, double seconds) {
  QJsonArray files;
  int counts[3] = {};  // converted, failed, skipped
  for (const ConvertJob& job : jobs) {
    const bool failed = job.done && !job.converted && !job.skipped;
    ++counts[job.converted ? 0 : failed ? 1 : 2];
    QJsonObject entry{
        {QStringLiteral("source"), job.source},
        {QStringLiteral("output"), job.output},
        {QStringLiteral("status"), StatusOf(job)},
        {QStringLiteral("error"),
         job.converted || job.skipped ? QJsonValue() : QJsonValue(job.error)},
        {QStringLiteral("seconds"), job.seconds},
    };
    if (options.pages.splitSheets)
      entry.insert(QStringLiteral("pages"), QJsonArray::fromStringList(job.pages));
    files.append(entry);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  QJsonObject report{
      {QStringLiteral("files"), files},
      {QStringLiteral("converted"), counts[0]},
      {QStringLiteral("failed"), counts[1]},
      {QStringLiteral("skipped"), counts[2]},
      {QStringLiteral("jobs"), workers},
      {QStringLiteral("stopped_by"),
       signal ? QJsonValue(QString::fromLatin1(SignalName(signal))) : QJsonValue()},
      {QStringLiteral("seconds"), seconds},
      {QStringLiteral("peak_memory_kib"), static_cast<qint64>(usage.ru_maxrss)},
  };
  if (options.shard) {
    report.insert(QStringLiteral("shard"),
                  QStringLiteral("%1/%2").arg(options.shard->Index()).arg(options.shard->Count()));
  }
  const QByteArray text = QJsonDocument(report).toJson();
  return file.write(text) == text.size() && file.flush();
}

}  // namespace

int RunConvertCommand(const QStringList& arguments) {
  QElapsedTimer clock;
  clock.start();
  // From here on, an ending signal stops the command in order instead of at once.
  SignalWatcher endingSignals;
  Options options;
  QFile reportFile;
  RunLog log;
  try {
    const std::optional<Options> parsed = ParseOptions(arguments);
    if (!parsed) return 0;
    options = *parsed;
    if (!options.jsonPath.isEmpty()) {
      // Opened now, so that a report that cannot be written stops the command before any work.
      reportFile.setFileName(options.jsonPath);
      if (!reportFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw UsageError{QStringLiteral("cannot write the report %1: %2")
                             .arg(options.jsonPath, reportFile.errorString())};
      }
    }
    QString error;
    if (!options.logPath.isEmpty() && !log.Open(options.logPath, &error)) throw UsageError{error};
  } catch (const UsageError& error) {
    Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                      .arg(kCommand, error.message));
    return 2;
  }

  log.Write(QStringLiteral("%1 %2").arg(kCommand, arguments.join(u' ')));
  QList<ConvertJob> jobs = CollectJobs(options);
  const ConvertProgress::Style style = options.quiet             ? ConvertProgress::Style::Quiet
                                       : ::isatty(STDERR_FILENO) ? ConvertProgress::Style::Bar
                                                                 : ConvertProgress::Style::Lines;
  ConvertProgress progress(stderr, style, static_cast<int>(jobs.size()));
  LineQueue calls;
  const auto showCalls = [&] {
    for (const QString& line : calls.Take()) {
      progress.Note(line);
      log.Write(line);
    }
  };
  const auto fileDone = [&](const ConvertJob& job) {
    showCalls();
    progress.FileDone(job);
    log.Write(ConvertProgress::OutcomeLine(job));
  };
  if (options.verbose && options.shard) {
    progress.Note(QStringLiteral("shard %1/%2: %3 files")
                      .arg(options.shard->Index())
                      .arg(options.shard->Count())
                      .arg(jobs.size()));
  }
  int pending = 0;
  for (const ConvertJob& job : jobs) {
    if (job.done) {
      fileDone(job);
    } else {
      ++pending;
    }
  }

  OfficeLaunch launch;
  launch.headless = true;
  launch.signatureTools = false;
  launch.threadedParsing = false;
  ConversionLimits limits =
      ConversionLimits::Defaults(std::min(options.jobs, std::max(1, pending)));
  limits.callTimeoutSeconds = options.timeoutSeconds;
  limits.restartAfterDocuments = options.restartAfter;
  if (options.memoryLimitMb >= 0) limits.memoryLimitMb = options.memoryLimitMb;
  UnoOfficeFactory offices(launch, limits);
  ConvertWorkers workers(offices, options.jobs);
  workers.SetPageOptions(options.pages);
  if (options.verbose) workers.SetCallLog([&calls](const QString& line) { calls.Post(line); });
  ConvertOutcome outcome;
  if (!SignalWatcher::Pending()) {
    outcome = workers.Run(
        jobs, [&](int index) { fileDone(jobs[index]); },
        [&] {
          if (SignalWatcher::Pending()) workers.Stop();
          showCalls();
          progress.Tick();
        });
  }
  showCalls();
  if (outcome.offices > 0 && outcome.offices < std::min(options.jobs, pending)) {
    Print(stderr,
          QStringLiteral("%1: warning: converted with %2 office(s) at once instead of %3; the "
                         "other office profiles are in use\n")
              .arg(kCommand)
              .arg(outcome.offices)
              .arg(std::min(options.jobs, pending)));
  }

  const auto count = [&](auto predicate) {
    return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), predicate));
  };
  const int converted = count([](const ConvertJob& job) { return job.converted; });
  const int upToDate = count([](const ConvertJob& job) { return job.skipped; });
  const int failed =
      count([](const ConvertJob& job) { return job.done && !job.converted && !job.skipped; });
  const int skipped = count([](const ConvertJob& job) { return !job.done; });
  progress.Finish(converted, failed, upToDate, options.skipExisting);
  log.Write(ConvertProgress::SummaryLine(converted, failed, upToDate, options.skipExisting));
  const int signal = SignalWatcher::Pending();
  if (signal) {
    Print(stderr, QStringLiteral("%1: stopped by %2; %3 files were not converted\n")
                      .arg(kCommand, QString::fromLatin1(SignalName(signal)))
                      .arg(skipped));
  } else if (!outcome.noOffice.isEmpty()) {
    Print(stderr,
          QStringLiteral("%1: no office could be started, so %2 of %3 files were not converted.\n"
                         "Tried: %4.\nThe office failed with: %5\n")
              .arg(kCommand)
              .arg(skipped)
              .arg(jobs.size())
              .arg(offices.Description(), outcome.noOffice));
  }

  for (ConvertJob& job : jobs) {
    if (job.done) continue;
    job.error = signal ? QStringLiteral("not converted: the command was stopped by %1")
                             .arg(QString::fromLatin1(SignalName(signal)))
                       : QStringLiteral("not converted: no office could be started");
  }
  int status = failed == 0 && skipped == 0 ? 0 : 1;
  if (!outcome.noOffice.isEmpty()) status = kNoOfficeStatus;
  if (reportFile.isOpen() && !WriteReport(reportFile, options, jobs, outcome.offices, signal,
                                          clock.nsecsElapsed() / 1e9)) {
    Print(stderr, QStringLiteral("%1: cannot write the report %2: %3\n")
                      .arg(kCommand, options.jsonPath, reportFile.errorString()));
    status = 1;
  }
  return signal ? SignalWatcher::ExitStatusFor(signal) : status;
}

}  // namespace tessaly
