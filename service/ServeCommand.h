#pragma once

#include <QByteArray>
#include <QCommandLineOption>
#include <QStringList>
#include <optional>
#include <vector>

#include "conversion/office-work/OfficeFactory.h"
#include "conversion/office-work/OfficeOptions.h"
#include "core/Command.h"
#include "core/CommandLine.h"
#include "core/TimeStampedLog.h"
#include "service/Listeners.h"

namespace tessaly {

class SignalWatcher;

/// "tessaly serve [OPTIONS]": converts documents sent over HTTP with offices kept warm,
/// until SIGTERM or SIGINT (or --idle-exit). Exit status: 0 after an orderly end, 1 when it
/// cannot listen, 2 for wrong usage.
class ServeCommand : public Command {
 public:
  explicit ServeCommand(OfficeFactoryMaker offices);

  int Run(int& argc, char** argv) override;

 private:
  struct Settings : OfficeOptions {
    QString socketPath;
    QString listen;
    QString tokenFile;
    int idleExitSeconds = 0;
    int maxSizeMb = 100;
    int queue = 32;
    int clientTimeoutSeconds = 30;
    /// 0: as many as the limit of open files allows.
    int connections = 0;
    /// 0: no limit of its own.
    int connectionsPerAddress = 0;
    bool verbose = false;
    QString logPath;
    TimeStampedLog::Format logFormat = TimeStampedLog::Format::Text;
  };

  /// Nothing when help or the version was asked for (and shown); raises UsageError.
  std::optional<Settings> Parse(const QStringList& arguments);
  /// The sockets handed over by systemd, else those the options name; raises UsageError.
  std::vector<Listener> OpenListeners(const Settings& options, bool tokened) const;
  /// Serves until told to end, then ends in order.
  int Serve(const Settings& options, const QByteArray& token,
            const std::vector<Listener>& listeners, TimeStampedLog& log,
            SignalWatcher& endingSignals);

  OfficeFactoryMaker m_offices;
  CommandLine m_line;
  const OfficeOptionSet m_officeOptions;
  const QCommandLineOption m_socket;
  const QCommandLineOption m_listen;
  const QCommandLineOption m_tokenFile;
  const QCommandLineOption m_idleExit;
  const QCommandLineOption m_maxSize;
  const QCommandLineOption m_queue;
  const QCommandLineOption m_clientTimeout;
  const QCommandLineOption m_connections;
  const QCommandLineOption m_connectionsPerAddress;
  const QCommandLineOption m_verbose;
  const QCommandLineOption m_log;
  const QCommandLineOption m_logFormat;
};

}  // namespace tessaly
