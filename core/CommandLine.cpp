/*
 * Wraps QCommandLineParser for one command, adding --help, --version and a common form for wrong
 * usage.
 */
#include "core/CommandLine.h"

#include <QRegularExpression>

#include "core/PrintableText.h"
#include "core/ProductConfig.h"
#include "core/UsageError.h"

namespace tessaly {

CommandLine::CommandLine(QString command, QString usage, const QString& description)
    : m_command(std::move(command)),
      m_usage(std::move(usage)),
      m_help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")),
      m_version(QStringLiteral("version"), QStringLiteral("Show the version.")) {
  m_parser.setApplicationDescription(description);
  m_parser.addOptions({m_help, m_version});
}

bool CommandLine::Parse(const QStringList& arguments, const QString& details) {
  // The parser takes its first argument as the program's name, so the command goes there; a parse
  // failure raises UsageError with the parser's text.
  if (!m_parser.parse(QStringList{m_command} + arguments)) throw UsageError{m_parser.errorText()};
  // Help is checked first, so when both options are given only the help is printed.
  if (m_parser.isSet(m_help)) {
    QString text = m_parser.helpText();
    // The parser names the program only; this is one of its commands.
    text.replace(QRegularExpression(QStringLiteral("^Usage: [^\n]*\n")),
                 QStringLiteral("Usage: ") + m_command + m_usage + QStringLiteral("\n\n"));
    Print(stdout, text + details);
    return false;
  }
  if (m_parser.isSet(m_version)) {
    Print(stdout, config::VersionText() + u'\n');
    return false;
  }
  return true;
}

// The message goes through PrintableText, so a control character in it cannot break the two-line
// form; a tab, for example, shows as \t.
int CommandLine::WrongUsage(const QString& message) const {
  Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                    .arg(m_command, PrintableText(message)));
  return 2;
}

}  // namespace tessaly
