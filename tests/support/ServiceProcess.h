#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>

#include "tests/support/HttpClient.h"
#include "tests/support/ProgramRun.h"

namespace tessaly {

/// Where the offices of the services under test keep their profiles: one folder in the
/// tests' home, set up once for the tests that need nothing of their own, or a folder of
/// their `own` for a test that looks at its offices by their profiles (tests run side by
/// side).
QString ServiceProfileRoot(const QString& own = {});
/// The environment that gives a service's offices those profiles.
QProcessEnvironment ServiceOfficeEnvironment(const QString& own = {});

/// A real "tessaly serve" for a test: its socket and its temporary folder (TMPDIR) in a
/// private folder of the test, so that what it leaves behind can be seen.
class ServiceProcess {
 public:
  ServiceProcess();
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  /// Starts `tessaly serve --socket SOCKET ARGUMENTS` (with `environment` added) and waits
  /// up to a minute until it listens on everything it says it will. False, with `error`,
  /// when it does not.
  bool Start(const QStringList& arguments, QString* error,
             const QProcessEnvironment& environment = {});
  QString Socket() const { return m_folder.filePath(QStringLiteral("tessaly.sock")); }
  /// "http://127.0.0.1:PORT" when it listens on TCP too.
  QString TcpUrl() const { return m_tcpUrl; }
  /// The TMPDIR it was given, where its private folders are made.
  QString TempFolder() const { return m_folder.filePath(QStringLiteral("tmp")); }
  qint64 Pid() const { return m_process.processId(); }
  /// What it wrote to standard error so far.
  QString Output();

  /// A request over the Unix socket, or over TCP when `tcp`.
  HttpReply Get(const QString& path, bool tcp = false, const QList<QByteArray>& headers = {});
  HttpReply Post(const QString& pathAndQuery, const QByteArray& body, bool tcp = false,
                 const QList<QByteArray>& headers = {});

  /// Sends `signal` (none: 0) and waits (at most `seconds`) for it to end.
  ProgramRun Stop(int signal = SIGTERM, int seconds = 300);

 private:
  QTemporaryDir m_folder;
  QProcess m_process;
  QString m_output;
  QString m_tcpUrl;
};

}  // namespace tessaly
