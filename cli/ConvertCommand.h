#pragma once

#include <QCommandLineOption>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cli/ConvertOptions.h"
#include "cli/ConvertPresenter.h"
#include "conversion/batch/BatchRequest.h"
#include "conversion/office-work/OfficeFactory.h"
#include "conversion/office-work/OfficeOptions.h"
#include "core/Command.h"
#include "core/CommandLine.h"

namespace tessaly {

/// `tessaly convert [options] [PATH]...`: converts the spreadsheets named on the command
/// line, and those found in the folders named there, with several headless offices at
/// once and no window. Exit status: 0 when every file was converted, 1 when any failed,
/// 2 for wrong usage, 3 when no office could be started, 128 + N when stopped by signal N.
class ConvertCommand : public Command {
 public:
  explicit ConvertCommand(OfficeFactoryMaker offices);

  int Run(int& argc, char** argv) override;
  /// The command with `arguments`, those after "convert". Needs a QCoreApplication.
  int Convert(const QStringList& arguments);

 private:
  /// Nothing when help or the version was asked for (and shown); raises UsageError for
  /// wrong usage, StoppedBySignal when a signal stops it. Sets `presenter` up to tell the
  /// run as the options ask, its report and log open.
  std::optional<ConvertOptions> Parse(const QStringList& arguments, ConvertPresenter& presenter);
  /// The engine's batch that `options` ask for; `offices` keeps the offices of its own.
  BatchRequest Request(const ConvertOptions& options,
                       std::unique_ptr<OfficeFactory>& offices) const;
  /// What converts: the service the options name, else offices of its own made into
  /// `offices`.
  std::unique_ptr<JobRunner> Runner(const ConvertOptions& options, int pending, OutputPlan& plan,
                                    std::function<void(const QString&)> callLog,
                                    std::unique_ptr<OfficeFactory>& offices) const;
  /// The user's own service on the default socket when it answers as this very version;
  /// empty otherwise.
  static QString OwnService();
  QStringList Patterns() const;
  PageOptions Pages() const;
  QList<std::pair<QString, QList<FileList::Entry>>> Lists() const;
  QString Server() const;
  QString OutFolder() const;

  OfficeFactoryMaker m_offices;
  CommandLine m_line;
  const OfficeOptionSet m_officeOptions;
  const QCommandLineOption m_out;
  const QCommandLineOption m_ext;
  const QCommandLineOption m_json;
  const QCommandLineOption m_quiet;
  const QCommandLineOption m_verbose;
  const QCommandLineOption m_log;
  // The page options, as the table that the service's query also follows has them.
  std::vector<QCommandLineOption> m_pageOptions;
  const QCommandLineOption m_passwordFile;
  const QCommandLineOption m_flat;
  const QCommandLineOption m_skipExisting;
  const QCommandLineOption m_filesFrom;
  const QCommandLineOption m_nul;
  const QCommandLineOption m_shard;
  const QCommandLineOption m_server;
  const QCommandLineOption m_noServer;
};

}  // namespace tessaly
