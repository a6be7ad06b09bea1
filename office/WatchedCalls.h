#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <type_traits>

#include "office/CallWatchdog.h"
#include "office/OfficeEnd.h"
#include "office/OfficeTypes.h"

namespace tessaly {

/// What the watched calls need to know of the office they go to.
class WatchedOffice {
 public:
  virtual ~WatchedOffice() = default;
  /// The running office's process id (what the watchdog kills); 0 when none runs.
  virtual qint64 OfficePid() const = 0;
  /// Whether the office still runs and answers over its connection.
  virtual bool OfficeAnswers() = 0;
  /// Whether the office has reached its memory allowance, and that allowance in MB.
  virtual bool OfficeOutOfMemory() = 0;
  virtual int MemoryLimitMb() const = 0;
  /// The file name of the newest document open in the office; empty when none is.
  virtual QString OpenDocumentName() const = 0;
  /// Drops the connection to an office that is gone, or was stopped, for `why`: the next
  /// call that needs the office starts a new one.
  virtual void OfficeLost(OfficeEnd why) = 0;
};

/// Runs calls into the office under the call watchdog and turns the ways they end into
/// the errors a user reads: an office stopped for taking too long or for running out of
/// memory, an office that died, an object that is no longer there.
class WatchedCalls {
 public:
  /// `waitingForUser` tells whether the office with the given process id shows a prompt
  /// of its own (see CallWatchdog).
  WatchedCalls(WatchedOffice& office, std::function<bool(qint64 pid)> waitingForUser);

  /// The failure of a file whose office ran out of its memory allowance.
  static OfficeError OutOfMemory(const QString& fileName, int memoryLimitMb);

  CallWatchdog& Watchdog() { return m_watchdog; }
  const CallWatchdog& Watchdog() const { return m_watchdog; }

  /// Runs `call`, which raises only OfficeError. `subject` names the document the call is
  /// about in the memory text; empty: the newest open document, else the call.
  template <class Call>
  auto Run(const QString& subject, const char* what, Call&& call) -> decltype(call()) {
    using Result = decltype(call());
    m_watchdog.Arm(m_office.OfficePid());
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
      try {
        call();
      } catch (...) {
        failure = std::current_exception();
      }
      Settle(subject, what, failure);
    } else {
      std::optional<Result> result;
      try {
        result.emplace(call());
      } catch (...) {
        failure = std::current_exception();
      }
      Settle(subject, what, failure);
      return std::move(*result);
    }
  }

 private:
  /// Ends the watch; returns when the call counts as done, raises what to tell otherwise.
  void Settle(const QString& subject, const char* what, std::exception_ptr failure);

  WatchedOffice& m_office;
  CallWatchdog m_watchdog;
};

}  // namespace tessaly
