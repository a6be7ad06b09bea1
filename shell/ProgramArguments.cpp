/*
 * Sorts the command line in one pass. Plain arguments, a lone "-" and every argument after "--"
 * become cleaned absolute paths. Help and version switches choose the action, and Qt's window
 * options are stepped over together with their value. Any other dash argument stops the reading as
 * wrong usage. Answer then prints whatever the chosen action needs and gives the exit status.
 */
#include "shell/ProgramArguments.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "core/PrintableText.h"
#include "core/ProductConfig.h"

namespace tessaly {

namespace {

// Qt's options for the window and its platform; these take a value as the next argument
// or after "=". The window's application object reads them from the command line itself.
const QStringList kQtOptionsWithValue = {
    QStringLiteral("platform"),
    QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"),
    QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),
    QStringLiteral("session"),
    QStringLiteral("style"),
    QStringLiteral("stylesheet"),
    QStringLiteral("display"),
    QStringLiteral("geometry"),
    QStringLiteral("name"),
    QStringLiteral("title"),
};
const QStringList kQtFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                              QStringLiteral("nograb"), QStringLiteral("dograb"),
                              QStringLiteral("sync")};

const char* const kHelp =
    "Usage: tessaly [OPTION]... [FILE|FOLDER]...\n"
    "       tessaly convert [OPTION]... [PATH]...\n"
    "       tessaly serve [OPTION]...\n"
    "\n"
    "Opens the window of the Tessaly Spreadsheet to HTML Converter. Each FILE is put in\n"
    "its job list as given, and every file in the tree of each FOLDER, as when they are\n"
    "dropped on the list.\n"
    "\n"
    "\"tessaly convert\" converts without a window: see \"tessaly convert --help\".\n"
    "\"tessaly serve\" converts what is sent to it over HTTP, with offices kept running:\n"
    "see \"tessaly serve --help\".\n"
    "\n"
    "Options:\n"
    "  -h, --help  Show this help.\n"
    "  --version   Show the version.\n"
    "  --          Take every argument after it as a FILE or FOLDER.\n"
    "\n"
    "The window also reads Qt's own options, such as -platform NAME and -style NAME.\n"
    "\n"
    "Exit status: 0 when the window was closed or the help or version was shown, 2 for\n"
    "wrong usage (then no window opens).\n";

}  // namespace

ProgramArguments::ProgramArguments(const QStringList& arguments) {
  bool optionsEnded = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // A lone "-" is taken as a file name, so in /home/u it becomes /home/u/-. Likewise
    // "a/../b.ods" becomes /home/u/b.ods.
    if (optionsEnded || argument == u'-' || !argument.startsWith(u'-')) {
      m_paths.append(QDir::cleanPath(QFileInfo(argument).absoluteFilePath()));
      continue;
    }
    if (argument == QStringLiteral("--")) {
      optionsEnded = true;
    } else if (argument == QStringLiteral("-h") || argument == QStringLiteral("--help")) {
      // Help or version, whichever comes first; a wrong option anywhere still is wrong usage.
      if (m_action == Action::OpenWindow) m_action = Action::ShowHelp;
    } else if (argument == QStringLiteral("--version")) {
      // Whichever of help or version comes first wins, so "--version -h" shows the version.
      if (m_action == Action::OpenWindow) m_action = Action::ShowVersion;
    } else {
      // Qt takes its options with one dash or two.
      const QString name =
          argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1).section(u'=', 0, 0);
      // Flags carry no value, so only the flag itself is skipped.
      if (kQtFlags.contains(name)) continue;
      if (kQtOptionsWithValue.contains(name)) {
        // "-style fusion" carries its value in the next argument, which is skipped here.
        // "-style=fusion" carries it in the same argument.
        if (!argument.contains(u'=')) ++i;
        // A value-taking option given last, such as a trailing "-style", leaves no argument to
        // skip.
        if (i >= arguments.size()) {
          m_error = QStringLiteral("option '%1' needs a value").arg(argument);
          m_action = Action::WrongUsage;
          return;
        }
        continue;
      }
      // Reading stops at the first unknown option, so no argument after it is checked or taken as
      // a path.
      m_error = QStringLiteral("unknown option '%1'").arg(argument);
      m_action = Action::WrongUsage;
      return;
    }
  }
}

int ProgramArguments::Answer() const {
  switch (m_action) {
    case Action::ShowHelp:
      Print(stdout, HelpText());
      return 0;
    case Action::ShowVersion:
      Print(stdout, config::VersionText() + u'\n');
      return 0;
    case Action::WrongUsage:
    case Action::OpenWindow:
      break;
  }
  // After the error come the first two lines of the help, which are the two usage lines. For
  // example: "tessaly: unknown option '-x'", then the usage lines, then the hint.
  Print(stderr, QStringLiteral("tessaly: %1\n%2Try 'tessaly --help' for more information.\n")
                    .arg(m_error, HelpText().section(u'\n', 0, 1) + u'\n'));
  return 2;
}

QString ProgramArguments::HelpText() { return QString::fromUtf8(kHelp); }

}  // namespace tessaly
