/*
 * A task's state is settled once, through Settle, and Wait and Report read it under the state's
 * mutex. Abandon empties the Done before it asks the pool, so no report that arrives after that is
 * told. A handle with no state counts as already reported.
 */
#include "conversion/office-work/TaskHandle.h"

#include "conversion/office-work/OfficePool.h"

namespace tessaly {

void TaskHandle::State::Settle(const TaskReport& settled) {
  Done told;
  {
    std::lock_guard lock(mutex);
    if (report) return;
    report = settled;
    // The Done is taken out under the lock and called only after the lock is released, so waiters
    // are woken first. Emptying it means a second Settle, or a later Abandon, finds nothing to
    // call.
    told = std::move(done);
    done = {};
  }
  changed.notify_all();
  if (told) told(settled);
}

bool TaskHandle::Wait(std::chrono::milliseconds wait) const {
  if (!m_state) return true;
  std::unique_lock lock(m_state->mutex);
  return m_state->changed.wait_for(lock, wait, [&] { return m_state->report.has_value(); });
}

void TaskHandle::Wait() const {
  if (!m_state) return;
  std::unique_lock lock(m_state->mutex);
  m_state->changed.wait(lock, [&] { return m_state->report.has_value(); });
}

std::optional<TaskReport> TaskHandle::Report() const {
  if (!m_state) return std::nullopt;
  std::lock_guard lock(m_state->mutex);
  return m_state->report;
}

TaskHandle::Abandoned TaskHandle::Abandon() {
  if (!m_state) return Abandoned::Reported;
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->report) return Abandoned::Reported;
    m_state->done = {};
  }
  const Abandoned found = m_pool->Abandon(m_state->id);
  // Reported between the two looks: it was under way when given up, and is not told.
  return found == Abandoned::Reported ? Abandoned::Running : found;
}

}  // namespace tessaly
