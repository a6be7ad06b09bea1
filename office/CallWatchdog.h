#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaly {

/// Watches one blocking call at a time from a thread of its own: when the call has not
/// returned within the timeout, `onExpiry` runs on the watchdog's thread with the target
/// given to Arm (it kills that office, which makes the blocked call return with an error).
/// The target is taken at Arm, never when the watch expires: by then the office may have
/// been replaced, and the successor must not be hit.
///
/// `waitingForUser`, when given, is asked on the watchdog's thread before `onExpiry`:
/// while it answers true the call waits for the user, not for a stuck office, and is
/// looked at again every `recheck`; once the user has answered, the call has its full
/// timeout again.
class CallWatchdog {
 public:
  using Target = std::int64_t;
  explicit CallWatchdog(std::function<void(Target)> onExpiry,
                        std::function<bool(Target)> waitingForUser = {},
                        std::chrono::milliseconds recheck = std::chrono::seconds(1));
  ~CallWatchdog();
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

  /// 0 switches the watch off.
  void SetTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds Timeout() const;

  /// Starts watching a call on `target`; Disarm ends it and tells whether the watchdog fired.
  void Arm(Target target);
  /// Watches one call with its own timeout, whatever the configured one, and without
  /// waiting for the user: the call ends in time.
  void Arm(Target target, std::chrono::milliseconds timeout);
  /// Ends the watch. When the watch has expired, waits until `onExpiry` has finished, so
  /// the caller never runs on beside a kill in progress; returns whether it expired.
  bool Disarm();

 private:
  void Start(Target target, std::chrono::milliseconds timeout, bool mayWaitForUser);
  void Run();

  std::function<void(Target)> m_onExpiry;
  std::function<bool(Target)> m_waitingForUser;
  std::chrono::milliseconds m_recheck;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::chrono::milliseconds m_timeout{0};
  // The call being watched: its number, its own timeout and what it may wait for.
  unsigned long m_call = 0;
  Target m_target = 0;
  std::chrono::milliseconds m_callTimeout{0};
  bool m_mayWaitForUser = false;
  bool m_userWasAsked = false;
  bool m_armed = false;
  bool m_fired = false;
  bool m_expiring = false;  // onExpiry runs now
  bool m_stopping = false;
  std::chrono::steady_clock::time_point m_deadline;
  std::thread m_thread;
};

}  // namespace tessaly
