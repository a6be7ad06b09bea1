#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace tessaly {

/// The parser of one command's options with --help and --version, which every command
/// answers alike: the help is the options as declared, then the command's own details;
/// wrong usage is told in one form.
class CommandLine {
 public:
  /// `command` as it is typed ("tessaly convert"), `usage` what follows it on the help's
  /// first line (" [OPTION]..."), `description` the help's first paragraph.
  CommandLine(QString command, QString usage, const QString& description);

  QCommandLineParser& Parser() { return m_parser; }
  const QCommandLineParser& Parser() const { return m_parser; }
  const QString& Name() const { return m_command; }

  /// Parses `arguments` (those after the verb). Returns false when it has answered
  /// --help (the options, then `details`) or --version on standard output; raises
  /// UsageError for wrong usage.
  bool Parse(const QStringList& arguments, const QString& details);

  /// Tells `message` on standard error as wrong usage, with where to find help. Returns
  /// the exit status of wrong usage, 2.
  int WrongUsage(const QString& message) const;

 private:
  const QString m_command;
  const QString m_usage;
  QCommandLineParser m_parser;
  const QCommandLineOption m_help;
  const QCommandLineOption m_version;
};

}  // namespace tessaly
