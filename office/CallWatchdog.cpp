/*
 * Times one blocking call at a time. Arm numbers the call and sets its deadline under the mutex,
 * starting the watcher thread when first needed. Run sleeps until that deadline, then, if the same
 * call is still armed, either extends it while the user is asked or marks the call fired and runs
 * onExpiry with the mutex released. m_expiring lets Disarm and the next Arm wait out a kill in
 * progress.
 */
#include "office/CallWatchdog.h"

#include <algorithm>

namespace tessaly {

CallWatchdog::CallWatchdog(std::function<void(Target)> onExpiry,
                           std::function<bool(Target)> waitingForUser,
                           std::chrono::milliseconds recheck)
    : m_onExpiry(std::move(onExpiry)),
      m_waitingForUser(std::move(waitingForUser)),
      m_recheck(recheck) {}

CallWatchdog::~CallWatchdog() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CallWatchdog::SetTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(m_mutex);
  m_timeout = timeout;
}

std::chrono::milliseconds CallWatchdog::Timeout() const {
  std::lock_guard lock(m_mutex);
  return m_timeout;
}

void CallWatchdog::Arm(Target target) { Start(target, Timeout(), true); }

void CallWatchdog::Arm(Target target, std::chrono::milliseconds timeout) {
  Start(target, timeout, false);
}

void CallWatchdog::Start(Target target, std::chrono::milliseconds timeout, bool mayWaitForUser) {
  {
    std::unique_lock lock(m_mutex);
    // A kill of the previous call still under way finishes before a new call is watched.
    m_changed.wait(lock, [&] { return !m_expiring; });
    m_fired = false;
    ++m_call;
    m_target = target;
    // With no positive timeout the call is still counted and its target kept, but no deadline is
    // set and no thread is started.
    if (timeout.count() <= 0) return;
    m_armed = true;
    m_callTimeout = timeout;
    // The user is asked about only for the plain Arm, and only when a waitingForUser callback was
    // given.
    m_mayWaitForUser = mayWaitForUser && m_waitingForUser;
    m_userWasAsked = false;
    m_deadline = std::chrono::steady_clock::now() + timeout;
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
  }
  m_changed.notify_all();
}

bool CallWatchdog::Disarm() {
  std::unique_lock lock(m_mutex);
  m_armed = false;
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return !m_expiring; });
  const bool fired = m_fired;
  m_fired = false;
  return fired;
}

void CallWatchdog::Run() {
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    if (!m_armed) {
      m_changed.wait(lock);
      continue;
    }
    const auto call = m_call;
    const auto deadline = m_deadline;
    // A notify from Arm, Disarm or the destructor, or a spurious wake-up, restarts the loop with
    // fresh values; only a real timeout goes on.
    if (m_changed.wait_until(lock, deadline) != std::cv_status::timeout) continue;
    const auto stillDue = [&] { return m_armed && m_call == call && !m_stopping; };
    // The call number and deadline snapshots reject a deadline that a later Arm or an extension
    // replaced while the thread slept.
    if (!stillDue() || m_deadline != deadline) continue;

    if (m_mayWaitForUser) {
      const Target target = m_target;
      // The callback runs unlocked so Arm and Disarm are not held up; the call may have ended
      // meanwhile, hence stillDue again.
      lock.unlock();
      const bool waiting = m_waitingForUser(target);
      lock.lock();
      if (!stillDue()) continue;
      const auto now = std::chrono::steady_clock::now();
      if (waiting) {
        m_userWasAsked = true;
        // E.g. recheck 1 s with a 30 s timeout looks again after 1 s; a 500 ms timeout looks again
        // after 500 ms.
        m_deadline = now + std::min(m_recheck, m_callTimeout);
        continue;
      }
      if (m_userWasAsked) {
        // The user has just answered; what the office does with the answer gets its own time.
        m_userWasAsked = false;
        m_deadline = now + m_callTimeout;
        continue;
      }
    }
    m_fired = true;
    m_armed = false;
    m_expiring = true;
    const Target target = m_target;
    lock.unlock();
    // Runs unlocked so Disarm can wait on m_changed meanwhile; it wakes once m_expiring is cleared
    // below.
    m_onExpiry(target);
    lock.lock();
    m_expiring = false;
    m_changed.notify_all();
  }
}

}  // namespace tessaly
