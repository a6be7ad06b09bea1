/*
 * Runs "convert": turns the command line into ConvertOptions and hands a BatchRequest to
 * BatchConversion, then returns the presenter's exit status. Run decodes the words after the verb,
 * and Convert installs a SignalWatcher, parses, and builds the request. The request's runner
 * either sends the files to a running service (ServerRun) or makes offices from the factory maker
 * and puts ConvertWorkers over them. Parse reads the parser in a fixed order and throws UsageError
 * on any bad value, so wrong usage is found before the presenter opens its report and log, and
 * before any conversion starts. The OfficeFactory the runner makes lives in Convert's frame.
 */
#include "cli/ConvertCommand.h"

#include <QCoreApplication>
#include <algorithm>

#include "cli/DocumentPassword.h"
#include "cli/ServerRun.h"
#include "conversion/batch/BatchConversion.h"
#include "conversion/office-work/ConvertWorkers.h"
#include "core/PrintableText.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/ServiceSocket.h"
#include "platform/SignalWatcher.h"

namespace tessaly {

namespace {

// Used by Patterns when --ext is absent, and named in --ext's help; each comma-separated entry
// becomes a "*.ext" pattern.
const QString kDefaultExtensions = QStringLiteral("ods,ots,sxc,stc");

// Goes to m_line with the usage line; the long details below go to m_line.Parse instead.
const char* const kHelpDescription =
    "Converts spreadsheets to HTML with the office's \"HTML (StarCalc)\" filter, several\n"
    "at a time, without any window.";

const char* const kHelpDetails =
    "\n"
    "Each PATH is a file, converted whatever its name and format (any spreadsheet the\n"
    "office reads: ods, xlsx, xls, csv, fods, ...), or a folder, searched with all the\n"
    "folders below it for files with one of the extensions of --ext (--ext xlsx,xls finds\n"
    "those formats; the default is the OpenDocument ones). As the window's\n"
    "folder command does, the search leaves out names beginning with \"~\" and hidden\n"
    "files (names beginning with \".\") that are not read-only. A file named twice is\n"
    "converted once. A folder or file of the tree that cannot be read fails with its\n"
    "reason.\n"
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
    "--skip-existing finds it up to date. When two sources would give the same result,\n"
    "the first in the list holds it; when that one fails (writing nothing), the next in\n"
    "line converts instead, and the others fail naming the file that holds it. A file's\n"
    "pages are written beside their place first and put there all together once all are\n"
    "complete.\n"
    "\n"
    "With --skip-existing or --shard, a small record of each page written is kept in the\n"
    "hidden folder .tessaly beside it: the source (as its path below its argument), the\n"
    "page options, the source's size and time of change, and the page's and its\n"
    "pictures' sizes. --skip-existing leaves out a file whose every page has a record\n"
    "that names this source as it is now and the same page options (--sheet to --csv-first-row\n"
    "above), and whose page and pictures are there as written. Pages without a record\n"
    "(made by a run without these options, or by another program) are made again.\n"
    "\n"
    "--sheet picks sheets by name (exact, else ignoring case) or, when no sheet has that\n"
    "name, by number counting from 1 among the sheets the page would show; the page shows\n"
    "them in the document's order. A file without such a sheet fails with the names of\n"
    "its sheets. --split-sheets writes one page per shown (or picked) sheet, BASE-SHEET.html,\n"
    "the sheet's name made safe for a file name and equal names numbered -2, -3, ...;\n"
    "a file whose page would be another file's page fails instead of replacing it.\n"
    "Hidden sheets are never exported. The source is never changed: sheets are hidden in\n"
    "the office's loaded copy only, so every formula still reads them and every shown cell\n"
    "keeps its value. --print-ranges hides, on each sheet with print ranges, the rows and\n"
    "columns outside all of them; other sheets stay whole. A merged cell over hidden\n"
    "columns or rows spans only the shown ones.\n"
    "\n"
    "--images inline puts each picture the office writes for a page into the page as a\n"
    "data: URI: one self-contained file per page. A picture the document links to stays a\n"
    "link. --fragment writes only what a page's body holds (the tables, and the list of\n"
    "sheets when there are several), for pasting into another page; it combines with\n"
    "every --images and with --split-sheets. By default a link whose target is a script\n"
    "(javascript:, vbscript:, or a data: page) loses its target and keeps its text, so\n"
    "that a page put on a web site runs no script of the document's author; every other\n"
    "byte stays as the office wrote it. --links keep leaves such links as they are.\n"
    "\n"
    "--recalc has the office compute every formula of the loaded copy again before the\n"
    "page is written; without it a page shows the values the file holds, which another\n"
    "program may have left stale. A recalculation that runs past --timeout or the memory\n"
    "allowance fails its file as any other office call does.\n"
    "\n"
    "--formulas gives each cell of a page that shows a formula's result the formula in a\n"
    "data-formula attribute (data-formula=\"=SUM(B2:B9)\"), its text as the office shows\n"
    "it; a merged cell carries the formula of its first cell. Nothing else of the page\n"
    "changes.\n"
    "\n"
    "--accessible makes tables a screen reader can read: each gets its sheet's name as a\n"
    "caption (read out, not shown), its header rows become a thead of <th scope=\"col\">\n"
    "cells that look as before (merged ones keep their spans), and <html> gets the\n"
    "document's language. The header rows are the sheet's print title rows (rows to\n"
    "repeat) where the author set them, else the first --header-rows N (default 0).\n"
    "\n"
    "A source named .csv, .tsv or .txt is read as the office reads it by itself (comma\n"
    "separated, UTF-8) unless a --csv- option is given: then with --csv-separator (comma;\n"
    "tab for .tsv), --csv-quote (\"), --csv-encoding (UTF-8) and from line --csv-first-row\n"
    "(1). An encoding the office does not know is wrong usage. Other sources ignore them.\n"
    "\n"
    "A protected document opens with the password on the first line of the file that\n"
    "--password-file names, or else in the environment variable TESSALY_PASSWORD; never\n"
    "give it on the command line, where others can read it. Without a password such a\n"
    "document fails at once (\"... is protected by a password\"), as it does with a wrong\n"
    "one (\"The password given does not open ...\"); other documents convert as always.\n"
    "\n"
    "--shard K/N takes, of all the files the arguments name, those whose path relative\n"
    "to the argument it came from (a folder's file: its path below the folder; a file or\n"
    "list line: as written) falls into part K of N by its SHA-1. Runs of 1/N to N/N with\n"
    "the same arguments, on as many machines, convert every file exactly once. Split\n"
    "pages of two files of the batch that would be one file (\"a.ods\" sheet \"b-c\" and\n"
    "\"a-b.ods\" sheet \"c\") are told apart by their records: the run that comes second\n"
    "fails its file instead of replacing the other's page.\n"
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
    "via (\"offices\" of its own, or \"service\"), stopped_by (the signal's name, or\n"
    "null), seconds (the whole run), peak_memory_kib (the largest memory this program\n"
    "itself used, the offices not counted) and, with --shard, shard (\"K/N\"). It is\n"
    "written when the command ends, beside FILE first and then put in its place whole: a\n"
    "command killed before leaves an earlier report as it was.\n"
    "\n"
    "With --server, a running \"tessaly serve\" converts the files with the offices it\n"
    "keeps warm, reading and writing them where this command would: the results, the\n"
    "messages, the report and the exit status are the same. Its offices follow its own\n"
    "--timeout, --memory-limit and --restart-after; -v shows no office calls. Without\n"
    "--server, the user's own service on the default socket is used the same way when it\n"
    "answers there as this very version; --no-server keeps to offices of this command's\n"
    "own. -v tells which converted, and the report's \"via\" says \"service\" or \"offices\".\n"
    "\n"
    "Exit status: 0 when every file was converted or up to date (also when there was\n"
    "none), 1 when any failed, 2 for wrong usage (then nothing is converted), 3 when no\n"
    "office could be started for the files left (with --server: no server answered, or\n"
    "it had no office), 128 + N when stopped by signal N.\n"
    "\n"
    "Environment: TESSALY_OFFICE is the office program to use (default: soffice);\n"
    "TESSALY_OFFICE_PROFILES the folder of the offices' private profiles; TESSALY_PASSWORD\n"
    "the password of protected documents when --password-file is not given.\n";

// Refuses the --out folder with a UsageError, so the command ends as wrong usage before any work;
// a path that exists but is no folder and a missing path get different messages.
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

// "--server" may stand alone, for the default socket; the parser wants a value. The word
// after it is its value when that is a socket, which no file to convert can be.
QStringList WithServerValue(QStringList given) {
  // Only words before a "--" are options; after it, a word "--server" is a path to convert and is
  // left alone.
  qsizetype optionsEnd = given.indexOf(QStringLiteral("--"));
  if (optionsEnd < 0) optionsEnd = given.size();
  for (qsizetype i = 0; i < optionsEnd; ++i) {
    if (given[i] != QLatin1String("--server")) continue;
    // Example: {"--server", S, "a.ods"} with S an existing socket becomes {"--server=S", "a.ods"};
    // with S a plain file it becomes {"--server=", S, "a.ods"}, and S stays a PATH. A word already
    // written as "--server=X" does not match and passes unchanged.
    if (i + 1 < optionsEnd && FileSystem::IsSocket(given[i + 1])) {
      given[i] = QStringLiteral("--server=") + given.takeAt(i + 1);
      // takeAt removed a word before the "--", so the end of the options moves down by one.
      --optionsEnd;
    } else {
      // An empty value is what Server reads as the default socket.
      given[i] = QStringLiteral("--server=");
    }
  }
  return given;
}

}  // namespace

// Every QCommandLineOption is built once, as a member, so that Parse and its helpers ask the
// parser about the same objects; m_offices is stored uncalled until Runner needs offices.
ConvertCommand::ConvertCommand(OfficeFactoryMaker offices)
    : m_offices(std::move(offices)),
      m_line(kConvertCommand, QStringLiteral(" [options] [PATH]..."),
             QString::fromUtf8(kHelpDescription)),
      m_officeOptions(QStringLiteral("Convert with N offices at once"), QStringLiteral("file")),
      m_out(QStringLiteral("out"),
            QStringLiteral("Write the results into DIR instead of next to each source."),
            QStringLiteral("DIR")),
      m_ext(QStringLiteral("ext"),
            QStringLiteral("Extensions searched for in folders, separated by commas, of any "
                           "format the office reads (default %1).")
                .arg(kDefaultExtensions),
            QStringLiteral("LIST")),
      m_json(QStringLiteral("json"), QStringLiteral("Write a report of every file to FILE."),
             QStringLiteral("FILE")),
      m_quiet({QStringLiteral("q"), QStringLiteral("quiet")},
              QStringLiteral("Show no progress, only failures and the summary.")),
      m_verbose({QStringLiteral("v"), QStringLiteral("verbose")},
                QStringLiteral("Also show every office call with the time it took.")),
      m_log(QStringLiteral("log"),
            QStringLiteral("Append every file's outcome and the summary, with time stamps, to "
                           "FILE."),
            QStringLiteral("FILE")),
      m_passwordFile(QStringLiteral("password-file"),
                     QStringLiteral("Try the first line of FILE as the password of protected "
                                    "documents."),
                     QStringLiteral("FILE")),
      m_flat(QStringLiteral("flat"),
             QStringLiteral("With --out, put every result in DIR itself instead of mirroring "
                            "folder trees.")),
      m_skipExisting(QStringLiteral("skip-existing"),
                     QStringLiteral("Leave out a file whose results are up to date (see "
                                    "below).")),
      m_filesFrom(QStringLiteral("files-from"),
                  QStringLiteral("Also convert the files listed in FILE, one a line (\"-\": "
                                 "standard input). May be given more than once."),
                  QStringLiteral("FILE")),
      m_nul(QStringLiteral("0"),
            QStringLiteral("The --files-from lists separate their paths with NUL characters "
                           "instead of line ends.")),
      m_shard(QStringLiteral("shard"),
              QStringLiteral("Convert only part K of N of the files, for spreading one batch "
                             "over N runs."),
              QStringLiteral("K/N")),
      m_server(QStringLiteral("server"),
               QStringLiteral("Convert on the running \"tessaly serve\" at SOCKET, with up to "
                              "--jobs files at once. --server=SOCKET names any path; --server "
                              "SOCKET only an existing socket, else --server stands alone for "
                              "the default socket."),
               QStringLiteral("SOCKET")),
      m_noServer(QStringLiteral("no-server"),
                 QStringLiteral("Convert with offices of its own, even when the user's own "
                                "service answers on the default socket.")) {
  // One option per row of PageOptions::Table(), in the table's order: Pages pairs m_pageOptions[i]
  // with Table()[i] by index, so both must keep the same order.
  for (const PageOptions::Option& option : PageOptions::Table()) {
    m_pageOptions.emplace_back(option.name, option.help, option.valueName);
  }
  // The help lists options in the order they are added, so these groups set how it reads.
  QCommandLineParser& parser = m_line.Parser();
  parser.addOptions({m_out, m_officeOptions.jobs, m_officeOptions.timeout,
                     m_officeOptions.memoryLimit, m_ext, m_json, m_quiet, m_verbose, m_log});
  parser.addOptions({m_pageOptions.begin(), m_pageOptions.end()});
  parser.addOptions({m_passwordFile, m_flat, m_skipExisting, m_officeOptions.restartAfter,
                     m_filesFrom, m_nul, m_shard, m_server, m_noServer});
  parser.addPositionalArgument(QStringLiteral("PATH"),
                               QStringLiteral("A spreadsheet file, or a folder to search."),
                               QStringLiteral("[PATH]..."));
}

int ConvertCommand::Run(int& argc, char** argv) {
  // argc is passed by reference because QCoreApplication requires argc and argv to stay valid for
  // as long as it lives.
  QCoreApplication application(argc, argv);
  // Paths keep their bytes, which Qt's own reading of the arguments would replace where
  // they are no UTF-8.
  QStringList arguments;
  // Index 2 skips the program's name and the verb, which the launcher passes along with the rest
  // of the line.
  for (int i = 2; i < argc; ++i) arguments.append(NativePath::Decode(argv[i]));
  return Convert(arguments);
}

int ConvertCommand::Convert(const QStringList& arguments) {
  // Made first: Parse configures and opens it, and it outlives the batch to give the exit status.
  ConvertPresenter presenter;
  // From here on, an ending signal stops the command in order instead of at once.
  SignalWatcher endingSignals;
  ConvertOptions options;
  try {
    const std::optional<ConvertOptions> parsed = Parse(arguments, presenter);
    // No options and no exception means m_line.Parse declined to go on; the command ends with
    // status 0 and converts nothing.
    if (!parsed) return 0;
    options = *parsed;
  } catch (const UsageError& error) {
    // Every refused option ends here through m_line.WrongUsage, before any office is made.
    return m_line.WrongUsage(error.message);
  } catch (const StoppedBySignal& stopped) {
    // StoppedBySignal comes from reading a --files-from list while an ending signal was pending;
    // the exit status comes from SignalWatcher::ExitStatusFor for that signal.
    const int signal = SignalWatcher::Pending();
    Print(stderr,
          QStringLiteral("%1: stopped by %2 (%3); no file was converted\n")
              .arg(kConvertCommand, SignalWatcher::Name(signal), PrintableText(stopped.what)));
    return SignalWatcher::ExitStatusFor(signal);
  }
  std::unique_ptr<OfficeFactory> offices;  // outlives the runner that works with them
  // Request only stores the runner; offices are made when the runner is called, with the count of
  // files still pending.
  const BatchRequest request = Request(options, offices);
  BatchConversion batch(presenter);
  batch.ConvertAll(request);
  return presenter.ExitStatus();
}

BatchRequest ConvertCommand::Request(const ConvertOptions& options,
                                     std::unique_ptr<OfficeFactory>& offices) const {
  BatchRequest request;
  request.paths = options.paths;
  request.lists = options.lists;
  request.patterns = options.patterns;
  // Records beside the results tell later runs what is up to date, and the shards of a
  // batch whose split pages are whose.
  request.output = {options.outFolder, options.flat, options.skipExisting,
                    options.skipExisting || options.shard.has_value(), options.pages.Key()};
  request.splitSheets = options.pages.splitSheets;
  // With --shard, takes lets a file through only when its key falls in this part; the Shard is
  // copied into the lambda, so it does not depend on options living on.
  if (options.shard) {
    request.takes = [shard = *options.shard](const QString& key) { return shard.Contains(key); };
  }
  // The lambda copies options but holds this and offices by reference, so the command and
  // Convert's offices must outlive every call; the batch runs and ends within Convert, which keeps
  // that.
  request.runner = [this, options, &offices](int pending, OutputPlan& plan,
                                             std::function<void(const QString&)> callLog) {
    return Runner(options, pending, plan, std::move(callLog), offices);
  };
  return request;
}

std::unique_ptr<JobRunner> ConvertCommand::Runner(const ConvertOptions& options, int pending,
                                                  OutputPlan& plan,
                                                  std::function<void(const QString&)> callLog,
                                                  std::unique_ptr<OfficeFactory>& offices) const {
  // A service runner needs no local offices, so offices stays empty on this path.
  if (!options.server.isEmpty()) {
    // The same files, named by path to a running service, which keeps its offices warm.
    return std::make_unique<ServerRun>(options.server, options.jobs, options.pages,
                                       options.skipExisting, options.shard.has_value());
  }
  // options.Limits gets no more offices than files: min(jobs, max(1, pending)), so 4 jobs with 2
  // files pending give 2, and with 0 pending give 1. The empty second argument is the maker's
  // ended callback.
  offices = m_offices(options.Limits(std::min(options.jobs, std::max(1, pending))), {});
  // The workers still get the jobs count unchanged; only the limits given to the factory use the
  // reduced count.
  auto workers = std::make_unique<ConvertWorkers>(*offices, options.jobs);
  workers->SetPageOptions(options.pages);
  workers->SetOutputPlan(plan);
  // The call log is attached only with --verbose.
  if (options.verbose) workers->SetCallLog(std::move(callLog));
  return workers;
}

std::optional<ConvertOptions> ConvertCommand::Parse(const QStringList& arguments,
                                                    ConvertPresenter& presenter) {
  // WithServerValue rewrites the words first, so a bare --server reaches the parser as an option
  // with an empty value.
  if (!m_line.Parse(WithServerValue(arguments), QString::fromUtf8(kHelpDetails))) {
    return std::nullopt;
  }
  const QCommandLineParser& parser = m_line.Parser();
  ConvertOptions options;
  options.paths = parser.positionalArguments();
  // A run needs at least one PATH or one --files-from list; "--files-from -" alone is enough.
  if (options.paths.isEmpty() && !parser.isSet(m_filesFrom)) {
    throw UsageError{QStringLiteral("no PATH given, and no --files-from")};
  }
  m_officeOptions.Read(parser, options);
  options.patterns = Patterns();
  options.verbose = parser.isSet(m_verbose);
  // parser.value is empty both when --log is absent and when it is given as "--log=", so the
  // second case is refused here.
  if (parser.isSet(m_log) && parser.value(m_log).isEmpty())
    throw UsageError{QStringLiteral("--log names no file")};
  options.pages = Pages();
  options.flat = parser.isSet(m_flat);
  options.skipExisting = parser.isSet(m_skipExisting);
  // Shard::Parse fills error when K/N cannot be read, and that text becomes the usage message.
  if (parser.isSet(m_shard)) {
    QString error;
    options.shard = Shard::Parse(parser.value(m_shard), &error);
    if (!options.shard) throw UsageError{error};
  }
  options.lists = Lists();
  options.server = Server();
  // Checked against an explicit --server only; OwnService is asked later, and not at all with
  // --no-server.
  if (parser.isSet(m_noServer) && !options.server.isEmpty()) {
    throw UsageError{QStringLiteral("--server and --no-server cannot both be given")};
  }
  options.outFolder = OutFolder();
  // Opened now, so that a report or log that cannot be written stops the command before
  // any work.
  presenter.Configure({parser.isSet(m_quiet), options.verbose, options.skipExisting,
                       options.pages.splitSheets, options.shard, options.jobs});
  QString error;
  // The third argument is kConvertCommand followed by the arguments as given, before
  // WithServerValue's rewrite, joined by spaces.
  if (!presenter.Open(parser.value(m_json), parser.value(m_log),
                      QStringLiteral("%1 %2").arg(kConvertCommand, arguments.join(u' ')), &error)) {
    throw UsageError{error};
  }
  // Without --server, the user's own service on the default socket converts when it
  // answers as this very version, unless --no-server keeps to offices of its own.
  if (options.server.isEmpty() && !parser.isSet(m_noServer)) options.server = OwnService();
  return options;
}

QStringList ConvertCommand::Patterns() const {
  const QCommandLineParser& parser = m_line.Parser();
  // A given --ext replaces the defaults entirely.
  const QString extensions = parser.isSet(m_ext) ? parser.value(m_ext) : kDefaultExtensions;
  QStringList patterns;
  // Example: "--ext .xlsx, xls,," gives "*.xlsx" and "*.xls": each entry is trimmed, loses one
  // leading dot, and empty entries are dropped; only when every entry is empty is --ext refused.
  for (QString extension : extensions.split(u',')) {
    extension = extension.trimmed();
    if (extension.startsWith(u'.')) extension.remove(0, 1);
    if (!extension.isEmpty()) patterns.append(QStringLiteral("*.") + extension);
  }
  if (patterns.isEmpty()) throw UsageError{QStringLiteral("--ext names no extension")};
  return patterns;
}

PageOptions ConvertCommand::Pages() const {
  const QCommandLineParser& parser = m_line.Parser();
  PageOptions pages;
  // Each page option given goes to PageOptions::Take with all its values; a non-empty answer from
  // Take becomes the usage message after "--".
  for (std::size_t i = 0; i < m_pageOptions.size(); ++i) {
    if (!parser.isSet(m_pageOptions[i])) continue;
    const QString refused = pages.Take(PageOptions::Table()[i], parser.values(m_pageOptions[i]));
    if (!refused.isEmpty()) throw UsageError{QStringLiteral("--") + refused};
  }
  // The value is empty both when the option is absent and when it is given as "--password-file=",
  // so the second case is refused before the lookup.
  if (parser.isSet(m_passwordFile) && parser.value(m_passwordFile).isEmpty()) {
    throw UsageError{QStringLiteral("--password-file names no file")};
  }
  QString passwordError;
  // Find gets the file's name, which is empty when the option is absent; an error from it is wrong
  // usage, while finding no password is not.
  const std::optional<QString> password =
      DocumentPassword::Find(parser.value(m_passwordFile), &passwordError);
  if (!passwordError.isEmpty()) throw UsageError{passwordError};
  // No password found leaves it empty.
  pages.password = password.value_or(QString());
  pages.passwordSource = QStringLiteral("--password-file or TESSALY_PASSWORD");
  return pages;
}

QList<std::pair<QString, QList<FileList::Entry>>> ConvertCommand::Lists() const {
  const QCommandLineParser& parser = m_line.Parser();
  // -0 without a list is refused rather than ignored, since it only changes how lists are read.
  if (parser.isSet(m_nul) && !parser.isSet(m_filesFrom)) {
    throw UsageError{QStringLiteral("-0 is for the lists of --files-from, and none is given")};
  }
  const QStringList names = parser.values(m_filesFrom);
  // Standard input can be read once, so "-" may appear once among the lists.
  if (names.count(QStringLiteral("-")) > 1) {
    throw UsageError{QStringLiteral("standard input can be read as one --files-from list only")};
  }
  QList<std::pair<QString, QList<FileList::Entry>>> lists;
  for (const QString& list : names) {
    if (list.isEmpty()) throw UsageError{QStringLiteral("--files-from names no file")};
    QString error;
    // The last argument lets FileList::Read stop early when an ending signal is pending; a failed
    // read with a signal pending is then a stop, not wrong usage, and Convert reports it as
    // stopped by that signal.
    const auto entries = FileList::Read(list, parser.isSet(m_nul), &error,
                                        [] { return SignalWatcher::Pending() != 0; });
    if (!entries && SignalWatcher::Pending()) throw StoppedBySignal{error};
    if (!entries) throw UsageError{error};
    // Each list keeps its name beside its entries, in the order the options were given.
    lists.append({list, *entries});
  }
  return lists;
}

QString ConvertCommand::Server() const {
  const QCommandLineParser& parser = m_line.Parser();
  if (!parser.isSet(m_server)) return {};
  QString error;
  // A bare --server, empty after WithServerValue, means the default socket; DefaultServiceSocket
  // gives an empty string and an error when it cannot name one.
  const QString server =
      parser.value(m_server).isEmpty() ? DefaultServiceSocket(&error) : parser.value(m_server);
  if (server.isEmpty()) {
    throw UsageError{error + QStringLiteral("; name the server's socket with --server=SOCKET")};
  }
  return server;
}

// Gives the default socket only when ServerRun::OwnServiceAnswers accepts it there; any failure,
// including no default socket, means offices of its own, so the error text is dropped.
QString ConvertCommand::OwnService() {
  QString none;
  const QString own = DefaultServiceSocket(&none);
  return !own.isEmpty() && ServerRun::OwnServiceAnswers(own) ? own : QString();
}

QString ConvertCommand::OutFolder() const {
  const QCommandLineParser& parser = m_line.Parser();
  if (!parser.isSet(m_out)) return {};
  if (parser.value(m_out).isEmpty()) throw UsageError{QStringLiteral("--out names no folder")};
  // From the current folder as the system names it: its bytes need not be UTF-8.
  const QString folder = NativePath::Absolute(parser.value(m_out));
  // Checked at parse time, so a missing or unwritable folder is wrong usage before any conversion.
  CheckOutputFolder(folder);
  return folder;
}

}  // namespace tessaly
