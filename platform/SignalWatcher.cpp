#include "platform/SignalWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace tessaly {

namespace {

constexpr int kWatched[] = {SIGTERM, SIGINT, SIGHUP};

// Shared with the handler, which may only touch lock-free atomics and call
// async-signal-safe functions.
std::atomic<int> g_received{0};
std::atomic<int> g_wakeUpFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (g_received.compare_exchange_strong(none, signal)) {
    const int fd = g_wakeUpFd.load();
    const char byte = static_cast<char>(signal);
    if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
      // Pending() still tells; only the event loop is not woken.
    }
  } else {
    // Asked again: the user will not wait for the orderly end.
    struct sigaction ordinary {};
    ordinary.sa_handler = SIG_DFL;
    sigemptyset(&ordinary.sa_mask);
    ::sigaction(signal, &ordinary, nullptr);
    ::raise(signal);
  }
  errno = savedErrno;
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
  g_received = 0;
  if (::pipe2(m_wakeUp, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wakeUpFd = m_wakeUp[1];
    m_notifier = new QSocketNotifier(m_wakeUp[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::ReadWakeUp);
  }
  struct sigaction handler {};
  handler.sa_handler = OnSignal;
  sigemptyset(&handler.sa_mask);
  for (const int signal : kWatched) sigaddset(&handler.sa_mask, signal);
  // Interrupted system calls go on; the event loop learns of the signal through the pipe.
  handler.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kWatched); ++i)
    ::sigaction(kWatched[i], &handler, &m_previous[i]);
}

SignalWatcher::~SignalWatcher() {
  for (size_t i = 0; i < std::size(kWatched); ++i)
    ::sigaction(kWatched[i], &m_previous[i], nullptr);
  g_wakeUpFd = -1;
  delete m_notifier;
  for (const int fd : m_wakeUp) {
    if (fd >= 0) ::close(fd);
  }
}

int SignalWatcher::Pending() { return g_received.load(); }

int SignalWatcher::ExitStatusFor(int signal) { return signal > 0 ? 128 + signal : 0; }

void SignalWatcher::IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void SignalWatcher::ReadWakeUp() {
  char bytes[16];
  while (::read(m_wakeUp[0], bytes, sizeof bytes) > 0) {
  }
  if (const int signal = Pending()) emit Received(signal);
}

QString SignalWatcher::Name(int signal) {
  switch (signal) {
    case SIGINT:
      return QStringLiteral("SIGINT");
    case SIGTERM:
      return QStringLiteral("SIGTERM");
    case SIGHUP:
      return QStringLiteral("SIGHUP");
    default:
      return QStringLiteral("a signal");
  }
}

}  // namespace tessaly
