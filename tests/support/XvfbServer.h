#pragma once

#include <sys/types.h>

#include <QString>
#include <chrono>

namespace tessaly {

/// A private X server for tests that need real windows. Stopped (and reaped) by the
/// destructor; it also dies with the test process, so none is ever left behind.
class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  /// Starts the server on a free display of its own and waits until it accepts connections.
  /// Returns false and sets `error` (with the server's own output) when it does not.
  bool Start(QString* error = nullptr,
             std::chrono::milliseconds timeout = std::chrono::seconds(15));
  void Stop();

  bool IsRunning() const { return m_pid > 0; }
  /// ":5" while running, empty otherwise.
  QString Display() const;
  int DisplayNumber() const { return m_display; }
  /// The server's listening socket, /tmp/.X11-unix/X<n>.
  QString SocketPath() const;

  /// For tests: the display to use, always one of their own, never an inherited DISPLAY
  /// (that may be the user's desktop). One server shared by the whole test process is
  /// started on the first call and DISPLAY set to it. Returns the display, or empty with
  /// `error` set.
  static QString EnsureDisplay(QString* error = nullptr);

 private:
  bool StartOn(int display, QString* error, std::chrono::milliseconds timeout);
  /// Whether the server still runs; reaps it when it has ended.
  bool Alive();
  /// Waits until a client (xdpyinfo) is served, while the server runs and until `deadline`.
  bool ServesClients(std::chrono::steady_clock::time_point deadline);
  QString ServerOutput() const;

  pid_t m_pid = -1;
  int m_display = -1;
  int m_logFd = -1;
  bool m_tryAnother = false;  // the last start failed where another may not
};

}  // namespace tessaly
