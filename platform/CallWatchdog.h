#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaly {

/// Watches one blocking call at a time from a thread of its own: when the call has not
/// returned within the timeout, `onExpiry` runs on the watchdog's thread (it kills the
/// office, which makes the blocked call return with an error).
class CallWatchdog {
 public:
  explicit CallWatchdog(std::function<void()> onExpiry);
  ~CallWatchdog();
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

  /// 0 switches the watch off.
  void SetTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds Timeout() const;

  /// Starts watching a call; Disarm ends it and tells whether the watchdog fired.
  void Arm();
  /// Watches one call with its own timeout, whatever the configured one.
  void Arm(std::chrono::milliseconds timeout);
  bool Disarm();

 private:
  void Run();

  std::function<void()> m_onExpiry;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::chrono::milliseconds m_timeout{0};
  bool m_armed = false;
  bool m_fired = false;
  bool m_stopping = false;
  std::chrono::steady_clock::time_point m_deadline;
  std::thread m_thread;
};

}  // namespace tessaly
