#include "cli/ConvertCommand.h"

#include "cli/ConvertProgress.h"
#include "cli/ProgramArguments.h"
#include "conversion/ConvertWorkers.h"
#include "conversion/OutputNaming.h"
#include "conversion/UnoOfficeFactory.h"
#include "joblist/FolderFiles.h"
#include "joblist/FolderScanner.h"
#include "platform/FileSystem.h"
#include "platform/SignalWatcher.h"
#include "core/ErrorReport.h"
#include "core/Messages.h"
#include "core/NumberedProcedure.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace tessaly {

namespace {

const QString kCommand = QStringLiteral("tessaly convert");
const QString kDefaultExtensions = QStringLiteral("ods,ots,sxc,stc");
constexpr int kDefaultTimeoutSeconds = 120;
// An office's memory grows with every document; a long batch restarts it now and then.
constexpr int kRestartAfterDocuments = 200;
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
    "Results are named as in the window: the source's name with its extension replaced\n"
    "by \"html\", next to the source, or in DIR with --out. DIR must exist and be\n"
    "writable. An existing result is replaced. When two sources would give the same\n"
    "result, the later one fails and the first result stays.\n"
    "\n"
    "Every office works with a private profile (kept for the next run) and stops when\n"
    "the command ends. A call into an office that takes longer than --timeout stops\n"
    "that office; the file fails and a new office takes the next one. No more offices\n"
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
    "\"N converted, M failed\". With --quiet only failures and that line are shown.\n"
    "\n"
    "The --json report holds: files (in the order of the command line, each with\n"
    "source, output, status \"converted\", \"failed\" or \"skipped\" (never tried: no\n"
    "office could be started, or the command was stopped), error (null when\n"
    "converted), seconds), converted, failed, skipped, jobs (offices at once),\n"
    "stopped_by (the signal's name, or null), seconds (the whole run) and\n"
    "peak_memory_kib (the largest memory this program itself used, the offices not\n"
    "counted).\n"
    "\n"
    "Exit status: 0 when every file was converted (also when there was none), 1 when\n"
    "any failed, 2 for wrong usage (then nothing is converted), 3 when no office could\n"
    "be started for the files left, 128 + N when stopped by signal N.\n"
    "\n"
    "Environment: TESSALY_OFFICE is the office program to use (default: soffice);\n"
    "TESSALY_OFFICE_PROFILES the folder of the offices' private profiles.\n";

struct Options {
  QStringList paths;
  QString outFolder;  // empty: each result next to its source
  int jobs = 1;
  int timeoutSeconds = kDefaultTimeoutSeconds;
  QStringList patterns;
  QString jsonPath;
  bool quiet = false;
};

struct UsageError {
  QString message;
};

void Print(std::FILE* out, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), out);
  std::fflush(out);
}

// The folder walk reports its failures to a window's error report; here they are warnings.
class WarningMessages : public Messages {
 public:
  MessageAnswer Show(const QString&, const QString& text, MessageButtons, MessageIcon) override {
    // The report's first line is the failure, the second where it happened.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]+")));
    Print(stderr, QStringLiteral("%1: warning: %2 (%3)\n")
                      .arg(kCommand, lines.value(0), lines.value(1).trimmed()));
    return MessageAnswer::Ok;
  }
  QString Prompt(const QString&, const QString&, const QString&) override { return {}; }
};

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
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void CheckOutputFolder(const QString& folder) {
  if (!FileSystem::IsFolder(folder)) {
    throw UsageError{(QFileInfo::exists(folder) ? QStringLiteral("the output folder %1 is not a folder")
                                                : QStringLiteral("the output folder %1 does not exist"))
                         .arg(folder)};
  }
  // Trying is the only sure test: permissions, read-only mounts and full disks all show.
  QTemporaryFile probe(folder + QStringLiteral("/.tessaly-probe-XXXXXX"));
  if (!probe.open()) {
    throw UsageError{QStringLiteral("the output folder %1 cannot be written: %2")
                         .arg(folder, probe.errorString())};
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
          .arg(kDefaultTimeoutSeconds),
      QStringLiteral("SECONDS"));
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
  parser.addOptions({help, version, out, jobs, timeout, ext, json, quiet});
  parser.addPositionalArgument(QStringLiteral("PATH"),
                               QStringLiteral("A spreadsheet file, or a folder to search."),
                               QStringLiteral("PATH..."));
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
  if (options.paths.isEmpty()) throw UsageError{QStringLiteral("no PATH given")};
  options.jobs = parser.isSet(jobs) ? PositiveNumber(parser.value(jobs), QStringLiteral("jobs"), 1)
                                    : std::max(1, QThread::idealThreadCount());
  if (parser.isSet(timeout)) {
    options.timeoutSeconds = PositiveNumber(parser.value(timeout), QStringLiteral("timeout"), 0);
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
  options.jsonPath = parser.value(json);
  if (parser.isSet(out)) {
    if (parser.value(out).isEmpty()) throw UsageError{QStringLiteral("--out names no folder")};
    options.outFolder = AbsolutePath(parser.value(out));
    CheckOutputFolder(options.outFolder);
  }
  return options;
}

// Every file to convert, in the order of the command line, each source once. Files that
// cannot be converted at all are done (failed) already.
QList<ConvertJob> CollectJobs(const Options& options) {
  WarningMessages messages;
  ErrorReport report(messages);
  FolderScanner scanner(report, [] {});
  NumberedProcedure steps(report, QStringLiteral("in ") + kCommand + u' ');

  QList<ConvertJob> jobs;
  QSet<QString> sources;
  QHash<QString, QString> outputOwners;
  const OutputChoice choice =
      options.outFolder.isEmpty() ? OutputChoice::SourceFolder : OutputChoice::ChosenFolder;

  const auto add = [&](const QString& source) {
    // The same file reached by another path (a link, a folder named twice) counts once.
    QString identity = QFileInfo(source).canonicalFilePath();
    if (identity.isEmpty()) identity = source;
    if (sources.contains(identity)) return;
    sources.insert(identity);
    ConvertJob job;
    job.source = source;
    job.output = DeriveOutputPath(source, choice, options.outFolder);
    const QString outputKey = QDir::cleanPath(job.output);
    if (!FileSystem::IsExistingFile(source)) {
      job.error = QFileInfo::exists(source) ? QStringLiteral("the file cannot be read")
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
  };

  for (const QString& path : options.paths) {
    const QString absolute = AbsolutePath(path);
    if (!FileSystem::IsFolder(absolute)) {
      add(absolute);
      continue;
    }
    const QStringList files = FilesInTree(scanner, steps, absolute, options.patterns);
    if (files.isEmpty()) {
      Print(stderr, QStringLiteral("%1: warning: no files matching %2 in %3\n")
                        .arg(kCommand, options.patterns.join(QStringLiteral(", ")), absolute));
    }
    for (const QString& file : files) add(file);
  }
  return jobs;
}

QString StatusOf(const ConvertJob& job) {
  if (job.converted) return QStringLiteral("converted");
  return job.done ? QStringLiteral("failed") : QStringLiteral("skipped");
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

bool WriteReport(QFile& file, const QList<ConvertJob>& jobs, int workers, int signal, double seconds) {
  QJsonArray files;
  int counts[3] = {};  // converted, failed, skipped
  for (const ConvertJob& job : jobs) {
    ++counts[job.converted ? 0 : job.done ? 1 : 2];
    files.append(QJsonObject{
        {QStringLiteral("source"), job.source},
        {QStringLiteral("output"), job.output},
        {QStringLiteral("status"), StatusOf(job)},
        {QStringLiteral("error"), job.converted ? QJsonValue() : QJsonValue(job.error)},
        {QStringLiteral("seconds"), job.seconds},
    });
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const QJsonObject report{
      {QStringLiteral("files"), files},
      {QStringLiteral("converted"), counts[0]},
      {QStringLiteral("failed"), counts[1]},
      {QStringLiteral("skipped"), counts[2]},
      {QStringLiteral("jobs"), workers},
      {QStringLiteral("stopped_by"), signal ? QJsonValue(QString::fromLatin1(SignalName(signal))) : QJsonValue()},
      {QStringLiteral("seconds"), seconds},
      {QStringLiteral("peak_memory_kib"), static_cast<qint64>(usage.ru_maxrss)},
  };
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
  } catch (const UsageError& error) {
    Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                      .arg(kCommand, error.message));
    return 2;
  }

  QList<ConvertJob> jobs = CollectJobs(options);
  const ConvertProgress::Style style = options.quiet           ? ConvertProgress::Style::Quiet
                                       : ::isatty(STDERR_FILENO) ? ConvertProgress::Style::Bar
                                                                 : ConvertProgress::Style::Lines;
  ConvertProgress progress(stderr, style, static_cast<int>(jobs.size()));
  int pending = 0;
  for (const ConvertJob& job : jobs) {
    if (job.done) {
      progress.FileDone(job);
    } else {
      ++pending;
    }
  }

  OfficeLaunch launch;
  launch.headless = true;
  UnoOfficeFactory offices(launch, options.timeoutSeconds, kRestartAfterDocuments);
  ConvertWorkers workers(offices, options.jobs);
  ConvertOutcome outcome;
  if (!SignalWatcher::Pending()) {
    outcome = workers.Run(
        jobs, [&](int index) { progress.FileDone(jobs[index]); },
        [&] {
          if (SignalWatcher::Pending()) workers.Stop();
          progress.Tick();
        });
  }
  if (outcome.offices > 0 && outcome.offices < std::min(options.jobs, pending)) {
    Print(stderr, QStringLiteral("%1: warning: converted with %2 office(s) at once instead of %3; the "
                                 "other office profiles are in use\n")
                      .arg(kCommand)
                      .arg(outcome.offices)
                      .arg(std::min(options.jobs, pending)));
  }

  const auto count = [&](auto predicate) {
    return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), predicate));
  };
  const int converted = count([](const ConvertJob& job) { return job.converted; });
  const int failed = count([](const ConvertJob& job) { return job.done && !job.converted; });
  const int skipped = count([](const ConvertJob& job) { return !job.done; });
  progress.Finish(converted, failed);
  const int signal = SignalWatcher::Pending();
  if (signal) {
    Print(stderr, QStringLiteral("%1: stopped by %2; %3 files were not converted\n")
                      .arg(kCommand, QString::fromLatin1(SignalName(signal)))
                      .arg(skipped));
  } else if (!outcome.noOffice.isEmpty()) {
    Print(stderr, QStringLiteral("%1: no office could be started, so %2 of %3 files were not converted.\n"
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
  if (reportFile.isOpen() && !WriteReport(reportFile, jobs, outcome.offices, signal, clock.nsecsElapsed() / 1e9)) {
    Print(stderr, QStringLiteral("%1: cannot write the report %2: %3\n")
                      .arg(kCommand, options.jsonPath, reportFile.errorString()));
    status = 1;
  }
  return signal ? SignalWatcher::ExitStatusFor(signal) : status;
}

}  // namespace tessaly
