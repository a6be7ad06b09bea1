#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace tessaly {

/// Turns SIGTERM, SIGINT and SIGHUP into an orderly end. While a watcher exists these
/// signals no longer end the program at once: the handler records the first one and
/// wakes the event loop, which announces it as `Received`; a front end without an event
/// loop asks `Pending`. A second signal ends the program the ordinary way, for a user who
/// will not wait. One watcher at a time.
class SignalWatcher : public QObject {
  Q_OBJECT

 public:
  explicit SignalWatcher(QObject* parent = nullptr);
  ~SignalWatcher() override;
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  /// The first signal received since the watcher was made, 0 when none.
  static int Pending();
  /// The status a program ends with after `signal`, by convention 128 + its number
  /// (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP); 0 for no signal.
  static int ExitStatusFor(int signal);
  /// "SIGINT", "SIGTERM", "SIGHUP", or "a signal".
  static QString Name(int signal);
  /// Writing into a pipe whose reader has gone (an office that has just died) then fails
  /// with EPIPE instead of ending the whole program.
  static void IgnoreBrokenPipes();

 signals:
  void Received(int signal);

 private:
  void ReadWakeUp();

  int m_wakeUp[2] = {-1, -1};
  QSocketNotifier* m_notifier = nullptr;
  struct sigaction m_previous[3]{};
};

}  // namespace tessaly
