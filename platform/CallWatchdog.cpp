/*
 * Watches one call at a time on one thread, which the first Arm with a positive timeout starts and
 * the destructor joins. Arm sets a steady-clock deadline and wakes Run. If that deadline passes
 * while the call is still armed, Run marks the call as fired and calls m_onExpiry. Disarm reports
 * that mark and clears it.
 */
#include "platform/CallWatchdog.h"

namespace tessaly {

CallWatchdog::CallWatchdog(std::function<void()> onExpiry) : m_onExpiry(std::move(onExpiry)) {}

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

void CallWatchdog::Arm() { Arm(Timeout()); }

void CallWatchdog::Arm(std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(m_mutex);
    m_fired = false;
    if (timeout.count() <= 0) return;
    m_armed = true;
    m_deadline = std::chrono::steady_clock::now() + timeout;
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
  }
  m_changed.notify_all();
}

bool CallWatchdog::Disarm() {
  std::lock_guard lock(m_mutex);
  m_armed = false;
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
    // Copied so a re-arm can be told apart. If Disarm and Arm come during the wait, m_deadline
    // changes, and the old wait ends without firing on the new call.
    const auto deadline = m_deadline;
    if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_armed &&
        m_deadline == deadline && !m_stopping) {
      m_fired = true;
      m_armed = false;
      // Unlocked so that Arm and Disarm are not held up while the callback stops the office.
      lock.unlock();
      m_onExpiry();
      lock.lock();
    }
  }
}

}  // namespace tessaly
