/*
 * Drives a real service process for tests: the constructor makes the TMPDIR folder, Start launches
 * the program and reads its standard error until it reports where it listens, Get and Post send
 * requests through Fetch over the Unix socket or the TCP URL Start found, and Stop or the
 * destructor ends it. Output keeps appending standard error to m_output, so each call returns
 * everything seen so far.
 */
#include "tests/support/ServiceProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>

#include "tests/support/TestEnvironment.h"

namespace tessaly {

QString ServiceProfileRoot(const QString& own) {
  // An empty own gives <home>/service-profiles; own "x" gives <home>/service-profiles-x.
  return TestHome() + QStringLiteral("/service-profiles") + (own.isEmpty() ? own : u'-' + own);
}

QProcessEnvironment ServiceOfficeEnvironment(const QString& own) {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("TESSALY_OFFICE_PROFILES"), ServiceProfileRoot(own));
  return environment;
}

// The folder has to exist before Start hands it to the service as TMPDIR.
ServiceProcess::ServiceProcess() { QDir().mkpath(TempFolder()); }

ServiceProcess::~ServiceProcess() {
  if (m_process.state() != QProcess::NotRunning) {
    // Ended as its user would end it: its offices then go in order and take their sockets
    // in /tmp with them. Killed, the offices die with it and leave them.
    m_process.terminate();
    // Fifteen seconds for an orderly end, then a kill and up to thirty seconds more.
    if (!m_process.waitForFinished(15000)) {
      m_process.kill();
      m_process.waitForFinished(30000);
    }
  }
}

QString ServiceProcess::Output() {
  // Without an event loop, what it wrote is only taken in while waiting for it.
  while (m_process.waitForReadyRead(10)) {
  }
  // Only standard error is collected; standard output is never read here.
  m_output += QString::fromLocal8Bit(m_process.readAllStandardError());
  return m_output;
}

bool ServiceProcess::Start(const QStringList& arguments, QString* error,
                           const QProcessEnvironment& environment) {
  QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
  all.insert(QStringLiteral("TMPDIR"), TempFolder());
  // Keys in environment override both the system environment and the TMPDIR set above.
  all.insert(environment);
  m_process.setProcessEnvironment(all);
  m_process.setProgram(ProgramPath());
  m_process.setReadChannel(QProcess::StandardError);
  m_process.setArguments(
      QStringList{QStringLiteral("serve"), QStringLiteral("--socket"), Socket()} + arguments);
  m_process.start();
  // With --listen, success also needs the TCP URL; without it the Unix socket line is enough.
  const bool tcp = arguments.contains(QStringLiteral("--listen"));
  const QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
    m_process.waitForReadyRead(200);
    const QString said = Output();
    const QRegularExpressionMatch url =
        QRegularExpression(QStringLiteral("listening on (http://[^\\s\"]+)")).match(said);
    // Once found the URL is kept, even if later output does not repeat it.
    if (url.hasMatch()) m_tcpUrl = url.captured(1);
    if (said.contains(QStringLiteral("listening on unix:")) && (!tcp || !m_tcpUrl.isEmpty()))
      return true;
  }
  *error = QStringLiteral("the service did not start listening: ") + Output();
  return false;
}

HttpReply ServiceProcess::Get(const QString& path, bool tcp, const QList<QByteArray>& headers) {
  HttpCall call;
  // Over the socket the host name is only nominal: the request is sent to Socket() and the path is
  // what counts.
  call.url = (tcp ? m_tcpUrl : QStringLiteral("http://localhost")) + path;
  if (!tcp) call.unixSocket = Socket();
  call.headers = headers;
  return Fetch(call);
}

HttpReply ServiceProcess::Post(const QString& pathAndQuery, const QByteArray& body, bool tcp,
                               const QList<QByteArray>& headers) {
  HttpCall call;
  call.method = "POST";
  call.url = (tcp ? m_tcpUrl : QStringLiteral("http://localhost")) + pathAndQuery;
  if (!tcp) call.unixSocket = Socket();
  call.body = body;
  call.headers = headers;
  return Fetch(call);
}

ProgramRun ServiceProcess::Stop(int signal, int seconds) {
  ProgramRun result;
  if (m_process.state() == QProcess::NotRunning) {
    result.errorOutput = QStringLiteral("not running: ") + Output();
    return result;
  }
  // A signal of 0 sends nothing, so Stop only waits for an end the service makes on its own.
  if (signal > 0) ::kill(static_cast<pid_t>(m_process.processId()), signal);
  // A timeout or an end by signal counts as failure: the process is killed and exitCode is not
  // set.
  if (!m_process.waitForFinished(seconds * 1000) ||
      m_process.exitStatus() != QProcess::NormalExit) {
    m_process.kill();
    m_process.waitForFinished(30000);
    result.errorOutput = QStringLiteral("did not end in order: ") + Output();
    return result;
  }
  result.exitCode = m_process.exitCode();
  result.errorOutput = Output();
  return result;
}

}  // namespace tessaly
