#include "tests/support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const pid_t result = waitpid(pid, nullptr, WNOHANG);
    if (result == pid || (result < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

XvfbServer::~XvfbServer() { Stop(); }

QString XvfbServer::Display() const {
  return IsRunning() ? QStringLiteral(":%1").arg(m_display) : QString();
}

QString XvfbServer::SocketPath() const {
  return QStringLiteral("/tmp/.X11-unix/X%1").arg(m_display);
}

QString XvfbServer::ServerOutput() const {
  if (m_logFd < 0) return {};
  QByteArray output(4096, '\0');
  const off_t size = lseek(m_logFd, 0, SEEK_END);
  const off_t from = size > output.size() ? size - output.size() : 0;
  const ssize_t count = pread(m_logFd, output.data(), output.size(), from);
  return QString::fromLocal8Bit(output.left(count > 0 ? count : 0)).trimmed();
}

bool XvfbServer::Start(QString* error, std::chrono::milliseconds timeout) {
  // A display of its own, drawn at random, and another drawn when it is taken or its server
  // fails to start: the lowest free one ("-displayfd" alone) is the one another test's
  // server just left, and a client could still reach that dying server at the name they
  // share.
  const auto deadline = Clock::now() + timeout;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int display = 100 + static_cast<int>(QRandomGenerator::global()->bounded(30000));
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (StartOn(display, error, std::max(left, std::chrono::milliseconds(1)))) return true;
    if (!m_tryAnother) return false;
  }
  return false;
}

bool XvfbServer::Alive() {
  if (m_pid <= 0) return false;
  if (waitpid(m_pid, nullptr, WNOHANG) == 0) return true;
  // Reaped: its number may be another process's soon, which Stop must not signal.
  m_pid = -1;
  return false;
}

bool XvfbServer::ServesClients(Clock::time_point deadline) {
  while (Alive()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    QProcess probe;
    probe.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), Display()});
    if (probe.waitForFinished(static_cast<int>(std::min<qint64>(left.count(), 5000))) &&
        probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
      return true;
    }
    probe.kill();
    probe.waitForFinished();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool XvfbServer::StartOn(int wanted, QString* error, std::chrono::milliseconds timeout) {
  Stop();
  m_tryAnother = false;
  const auto fail = [this, error](const QString& reason) {
    const QString output = ServerOutput();
    if (error)
      *error = output.isEmpty() ? reason : QStringLiteral("%1 Its output:\n%2").arg(reason, output);
    Stop();
    return false;
  };

  const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (program.isEmpty()) return fail(QStringLiteral("Xvfb is not installed."));

  QByteArray logTemplate =
      QDir::temp().filePath(QStringLiteral("tessaly-xvfb-XXXXXX")).toLocal8Bit();
  m_logFd = mkostemp(logTemplate.data(), O_CLOEXEC);
  if (m_logFd < 0) return fail(QStringLiteral("Cannot create a log file for Xvfb."));
  unlink(logTemplate.constData());

  int displayPipe[2];
  if (pipe2(displayPipe, O_CLOEXEC) != 0) return fail(QStringLiteral("Cannot create a pipe."));

  // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
  const std::vector<std::string> args = {program.toStdString(),
                                         ":" + std::to_string(wanted),
                                         "-displayfd",
                                         std::to_string(displayPipe[1]),
                                         "-screen",
                                         "0",
                                         "1280x1024x24",
                                         "-nolisten",
                                         "tcp"};
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    fcntl(displayPipe[1], F_SETFD, 0);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(m_logFd, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(displayPipe[1]);
  if (devNull >= 0) close(devNull);
  if (pid < 0) {
    close(displayPipe[0]);
    return fail(QStringLiteral("Cannot start Xvfb."));
  }
  m_pid = pid;

  // Xvfb writes the display it took, ending with a newline, once it listens.
  const auto deadline = Clock::now() + timeout;
  QByteArray reported;
  bool ended = false;
  while (!reported.endsWith('\n') && !ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd fd{displayPipe[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[32];
    const ssize_t count = read(displayPipe[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0)
      ended = true;
    else
      reported.append(buffer, count);
  }
  close(displayPipe[0]);

  bool ok = false;
  const int display = reported.trimmed().toInt(&ok);
  // Another server holds that display, or this one failed while it started: the caller
  // draws another display and starts again.
  if (ended && !reported.endsWith('\n')) m_tryAnother = true;
  if (!reported.endsWith('\n') || !ok) {
    const long seconds = static_cast<long>(timeout.count() / 1000);
    return fail(ended ? QStringLiteral("Xvfb ended without reporting a display.")
                      : QStringLiteral("Xvfb did not report a display within %1 s.").arg(seconds));
  }
  m_display = display;
  if (!QFileInfo(SocketPath()).exists())
    return fail(QStringLiteral("Xvfb reported display :%1, but %2 does not exist.")
                    .arg(display)
                    .arg(SocketPath()));
  // Ready once it has served a client: a server may still fail while it sets itself up
  // after it reported its display, and a client would then find no display.
  if (!ServesClients(deadline)) {
    m_tryAnother = !Alive();
    return fail(QStringLiteral("Xvfb on :%1 served no client.").arg(display));
  }
  return true;
}

void XvfbServer::Stop() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    if (!WaitForExit(m_pid, std::chrono::seconds(5))) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  m_pid = -1;
  m_display = -1;
  if (m_logFd >= 0) close(m_logFd);
  m_logFd = -1;
}

QString XvfbServer::EnsureDisplay(QString* error) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  static XvfbServer shared;
  // One that ended since (killed, or failed after it reported) is replaced.
  if (!shared.Alive() && !shared.Start(error)) return {};
  qputenv("DISPLAY", shared.Display().toLocal8Bit());
  return shared.Display();
}

}  // namespace tessaly
