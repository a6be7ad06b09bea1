/*
 * Checks ProgramArguments in two ways. In process, it checks the action and the absolute paths
 * read from argument lists. Through the built tessaly program started without any display, it
 * checks that exit code, standard output and standard error answer help, version and wrong usage
 * without a window, and that opening a window is refused with a clear message.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include "core/ProductConfig.h"
#include "shell/ProgramArguments.h"

namespace tessaly {
namespace {

using Action = ProgramArguments::Action;

// Paths become absolute against the current folder and are cleaned ("sub/../b.ods" gives here +
// "/b.ods", "/data/sheets/" loses its slash). Qt's own options are passed over with their values,
// "--" makes every later word a path, "-" is a path, --version wins over --help, and a Qt option
// left without its value is wrong usage.
TEST(ProgramArgumentsTest, ReadsOptionsPathsAndPassesQtsOptionsOver) {
  const QString here = QDir::currentPath();
  const struct {
    QStringList arguments;
    Action action;
    QStringList paths;
  } cases[] = {
      {{}, Action::OpenWindow, {}},
      {{"a.ods", "/data/sheets/", "sub/../b.ods"},
       Action::OpenWindow,
       {here + "/a.ods", "/data/sheets", here + "/b.ods"}},
      {{"-platform", "xcb", "--style=fusion", "-reverse", "-display", ":1", "x.ods"},
       Action::OpenWindow,
       {here + "/x.ods"}},
      {{"--", "--help", "-x.ods"}, Action::OpenWindow, {here + "/--help", here + "/-x.ods"}},
      {{"-", "a.ods"}, Action::OpenWindow, {here + "/-", here + "/a.ods"}},
      {{"a.ods", "--help"}, Action::ShowHelp, {here + "/a.ods"}},
      {{"-h"}, Action::ShowHelp, {}},
      {{"--version", "--help"}, Action::ShowVersion, {}},
      {{"--bogus"}, Action::WrongUsage, {}},
      {{"--help", "-x"}, Action::WrongUsage, {}},
      {{"-version"}, Action::WrongUsage, {}},
      {{"a.ods", "-platform"}, Action::WrongUsage, {here + "/a.ods"}},
  };
  for (const auto& c : cases) {
    const ProgramArguments arguments(c.arguments);
    EXPECT_EQ(arguments.WhatToDo(), c.action) << c.arguments.join(u' ').toStdString();
    // Paths are compared only when the usage is not wrong.
    if (c.action != Action::WrongUsage) {
      EXPECT_EQ(arguments.Paths(), c.paths) << c.arguments.join(u' ').toStdString();
    }
  }
}

struct ProgramRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// The real program in a session without any display: the answers that need no window
// must come without one (a GUI platform that cannot start aborts the program).
ProgramRun RunWithoutDisplay(const QStringList& arguments) {
  QProcess process;
  // TESSALY_BUILD_DIR names the folder of the built program; without it the program is looked for
  // beside the test.
  process.setProgram(
      qEnvironmentVariable("TESSALY_BUILD_DIR", QCoreApplication::applicationDirPath()) +
      QStringLiteral("/tessaly"));
  process.setArguments(arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // With these three gone, the program sees no display and no platform named in the environment.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QString::fromLatin1(name));
  }
  process.setProcessEnvironment(environment);
  process.start();
  ProgramRun run;
  // A run that outlasts 60 seconds or does not exit normally is killed and leaves exitCode at -1,
  // so the exit-code check fails with "did not end normally".
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished();
    run.err = QStringLiteral("did not end normally");
    return run;
  }
  run.exitCode = process.exitCode();
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

TEST(ProgramArgumentsTest, HelpVersionAndWrongUsageNeedNoDisplay) {
  // The version line is the same for the top-level command and for convert.
  const QString version = QStringLiteral("tessaly ") + config::kVersion + u'\n';
  const struct {
    QStringList arguments;
    int exitCode;
    QString outStart;
    QString errStart;
  } cases[] = {
      {{"--help"}, 0, "Usage: tessaly [OPTION]... [FILE|FOLDER]...\n", ""},
      {{"--version"}, 0, version, ""},
      {{"convert", "--version"}, 0, version, ""},
      {{"convert", "--help"}, 0, "Usage: tessaly convert ", ""},
      {{"--bogus", "a.ods"}, 2, "", "tessaly: unknown option '--bogus'\nUsage: tessaly [OPTION]"},
      {{"convert", "--bogus"}, 2, "", "tessaly convert: "},
      // The window needs a display: a clear word instead of Qt's abort.
      {{"a.ods"}, 1, "", "tessaly: there is no display to show the window on."},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunWithoutDisplay(c.arguments);
    const std::string what = c.arguments.join(u' ').toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << what << ": " << run.err.toStdString();
    // An empty start: nothing at all on that channel.
    EXPECT_TRUE(c.outStart.isEmpty() ? run.out.isEmpty() : run.out.startsWith(c.outStart))
        << what << ": " << run.out.toStdString();
    EXPECT_TRUE(c.errStart.isEmpty() ? run.err.isEmpty() : run.err.startsWith(c.errStart))
        << what << ": " << run.err.toStdString();
  }
  // The version compiled into the configuration must equal the one the build defines.
  EXPECT_EQ(config::kVersion, QStringLiteral(TESSALY_PROJECT_VERSION));
}

}  // namespace
}  // namespace tessaly
