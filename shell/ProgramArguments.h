#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

/// The program's own command line, `tessaly [OPTION]... [FILE|FOLDER]...`, read before any
/// application object exists, so that the answers needing no window never load a GUI
/// platform. Qt's own window options (-platform, -style, ...) are passed over for the
/// window to read. `tessaly convert ...` belongs to the convert command instead.
class ProgramArguments {
 public:
  enum class Action { OpenWindow, ShowHelp, ShowVersion, WrongUsage };

  /// `arguments` without the program's name.
  explicit ProgramArguments(const QStringList& arguments);

  Action WhatToDo() const { return m_action; }
  /// The files and folders named, as absolute paths, in their order.
  const QStringList& Paths() const { return m_paths; }

  /// For every action but OpenWindow: prints the help or the version to standard output,
  /// or the usage error to standard error, and returns the exit status (0, or 2 for
  /// wrong usage).
  int Answer() const;

  static QString HelpText();

 private:
  Action m_action = Action::OpenWindow;
  QStringList m_paths;
  QString m_error;
};

}  // namespace tessaly
