#include "office/WatchedCalls.h"

#include "office/OfficeConnectionLost.h"
#include "office/OfficeProcess.h"

namespace tessaly {

WatchedCalls::WatchedCalls(WatchedOffice& office, std::function<bool(qint64 pid)> waitingForUser)
    : m_office(office),
      m_watchdog([](CallWatchdog::Target pid) { OfficeProcess::Kill(pid); },
                 waitingForUser ? [wait = std::move(waitingForUser)](
                                      CallWatchdog::Target pid) { return wait(pid); }
                                : std::function<bool(CallWatchdog::Target)>()) {}

OfficeError WatchedCalls::OutOfMemory(const QString& fileName, int memoryLimitMb) {
  return OfficeError(
      QStringLiteral("%1: the office ran out of its memory allowance (%2 MB) and was stopped.")
          .arg(fileName, QString::number(memoryLimitMb)),
      OfficeError::Cause::OutOfMemory);
}

void WatchedCalls::Settle(const QString& subject, const char* what, std::exception_ptr failure) {
  // Waits for a kill in progress: a call that returned while its office was being
  // stopped did not succeed, whatever it returned.
  const bool stopped = m_watchdog.Disarm();
  if (!failure && !stopped) return;
  const QString call = QString::fromLatin1(what);

  if (m_office.OfficeOutOfMemory()) {
    // A refused allocation may end the office, or only the call; either way the office
    // is stopped, as it may have been left in any state.
    QString name = subject.isEmpty() ? m_office.OpenDocumentName() : subject;
    if (name.isEmpty()) name = call;
    OfficeProcess::Kill(m_office.OfficePid());
    m_office.OfficeLost(OfficeEnd::OutOfMemory);
    throw OutOfMemory(name, m_office.MemoryLimitMb());
  }
  if (stopped) {
    m_office.OfficeLost(OfficeEnd::TimedOut);
    throw OfficeError(QStringLiteral("%1: the office did not answer within %2 s and was stopped.")
                          .arg(call, QString::number(m_watchdog.Timeout().count() / 1000)),
                      OfficeError::Cause::TimedOut);
  }
  try {
    std::rethrow_exception(failure);
  } catch (const OfficeConnectionLost& lost) {
    if (m_office.OfficeAnswers()) {
      throw OfficeError(QStringLiteral("%1: the office object is no longer there (its document was "
                                       "closed, or the office that held it ended). %2")
                            .arg(lost.call, lost.message)
                            .trimmed());
    }
    m_office.OfficeLost(OfficeEnd::Crashed);
    // Where in the bridge the call was cut off tells a user nothing.
    throw OfficeError(
        QStringLiteral("%1: the office ended unexpectedly (it may have crashed or been stopped).")
            .arg(lost.call),
        OfficeError::Cause::OfficeEnded, lost.message);
  }
}

}  // namespace tessaly
