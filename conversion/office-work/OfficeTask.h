#pragma once

#include <functional>

#include "office/Office.h"

namespace tessaly {

/// One piece of work for an office worker: what happens on the worker's office, on the
/// worker's thread. Run raises what it failed with; an OfficeError's words are the task's
/// error.
class OfficeTask {
 public:
  virtual ~OfficeTask() = default;

  virtual void Run(Office& office) = 0;
  /// Whether the worker starts its office before Run and gives the task back when it
  /// cannot. False for a task whose own steps start the office and tell when they cannot.
  virtual bool NeedsRunningOffice() const { return true; }
  /// From another thread while Run goes on, once the pool is cancelled or the task given
  /// up: Run stops after the office call it is in.
  virtual void Cancel() {}
};

/// A task made of a function, for work that is no document: the window's run, a call of
/// its own on the office's thread.
class OfficeCall : public OfficeTask {
 public:
  /// `needsRunningOffice` as NeedsRunningOffice; `cancel`, when given, as Cancel.
  explicit OfficeCall(std::function<void(Office&)> run, bool needsRunningOffice = true,
                      std::function<void()> cancel = {})
      : m_run(std::move(run)),
        m_needsRunningOffice(needsRunningOffice),
        m_cancel(std::move(cancel)) {}

  void Run(Office& office) override { m_run(office); }
  bool NeedsRunningOffice() const override { return m_needsRunningOffice; }
  void Cancel() override {
    if (m_cancel) m_cancel();
  }

 private:
  std::function<void(Office&)> m_run;
  bool m_needsRunningOffice;
  std::function<void()> m_cancel;
};

}  // namespace tessaly
