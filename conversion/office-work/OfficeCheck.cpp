/*
 * Builds the two start-up messages about the office, runs the start-up check that shows them, and
 * probes an office by starting it under a time limit. CheckOfficeInstalled calls a probe, turns
 * OfficeDidNotAnswer into a warning and every other failure or a false result into the
 * missing-office question, and ends the program on every path except a reachable office.
 * ProbeOffice starts the office on the calling thread while a guard thread watches the clock. The
 * two threads share a `done` flag under a mutex and condition variable, which is what lets the
 * guard finish.
 */
#include "conversion/office-work/OfficeCheck.h"

#include <QFileInfo>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/ProductConfig.h"
#include "office/OfficeControl.h"

namespace tessaly {

QString OfficeMissingMessage() {
  return QStringLiteral("Error 214878392") + QStringLiteral("\r\n\r\n") +
         QStringLiteral(
             "OpenOffice is required to run this software. It is not installed on this computer.") +
         QStringLiteral("\r\r") + QStringLiteral("Woud you like to open this site now?") +
         QStringLiteral("\r\n\r\n") +
         QStringLiteral(
             "(If you think this error is a mistake and you have OpenOffice installed, please ") +
         config::SupportRequest(
             QStringLiteral("a screenshot of this error message and a screenshot of the "
                            "OpenOffice 'About' window")) +
         QStringLiteral(")");
}

QString OfficeNotAnsweringMessage(const OfficeDidNotAnswer& failure) {
  // An empty reason means ProbeOffice gave up after its bound, so the seconds are quoted instead;
  // a bound of 15000 ms reads "within 15 seconds".
  QString text =
      failure.reason.isEmpty()
          ? QStringLiteral("The office was started (%1), but it did not answer within %2 seconds.")
                .arg(failure.program, QString::number(failure.seconds))
          : QStringLiteral("The office was started (%1), but it did not answer: %2")
                .arg(failure.program, failure.reason);
  return text +
         QStringLiteral(
             "\r\n\r\nIt may be stuck or damaged; closing other office windows or "
             "restarting the computer may help.\r\n\r\n") +
         config::kProductName + QStringLiteral(" cannot work without it and will close now.");
}

void CheckOfficeInstalled(const OfficeProbe& probe, Messages& messages,
                          const QString& applicationTitle, const UrlOpener& openUrl,
                          const std::function<void()>& endProgram) {
  // Every other failure in the check counts as an office that cannot be reached.
  bool reachable = false;
  try {
    // OfficeDidNotAnswer is the only failure told apart; any other exception counts as an office
    // that cannot be reached.
    reachable = probe();
  } catch (const OfficeDidNotAnswer& failure) {
    try {
      // A failing message box is ignored so that endProgram is still reached.
      messages.Show(applicationTitle, OfficeNotAnsweringMessage(failure), MessageButtons::Ok,
                    MessageIcon::Warning);
    } catch (...) {
    }
    endProgram();
    return;
  } catch (...) {
    reachable = false;
  }
  if (reachable) return;

  // No stands if the question cannot be shown, so then no page is opened.
  MessageAnswer answer = MessageAnswer::No;
  try {
    answer = messages.Show(applicationTitle, OfficeMissingMessage(), MessageButtons::YesNo,
                           MessageIcon::None);
  } catch (...) {
  }
  if (answer == MessageAnswer::Yes) {
    try {
      openUrl(QUrl(config::kOfficeDownloadPage));
    } catch (...) {
    }
  }
  // endProgram must not return, since the caller would otherwise carry on without an office.
  endProgram();
}

bool ProbeOffice(OfficeControl& office, std::chrono::milliseconds bound) {
  const QString program = office.Program();
  const QFileInfo file(program);
  if (!file.exists() || !file.isExecutable()) return false;

  // The office is started on this thread, which it must live in; a guard stops it once
  // the bound has passed, and again should it be restarted meanwhile.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::atomic<bool> expired{false};
  // The guard sleeps until `done` or the bound. Past the bound, it calls Abort every 100 ms until
  // Start has returned and `done` is set.
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (finished.wait_for(lock, bound, [&] { return done; })) return;
    expired = true;
    while (!done) {
      office.Abort();
      finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
    }
  });
  QString reason;
  try {
    office.Start();
  } catch (const std::exception& failure) {
    reason = QString::fromUtf8(failure.what());
  }
  {
    // `done` is set under the mutex so the guard's predicate cannot miss it between its check and
    // its wait.
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  // Joining before `expired` is read makes its value final.
  guard.join();
  // An expired bound wins over any reason Start raised, since that reason likely comes from the
  // abort. Seconds round down, so 1500 ms gives 1.
  if (expired) {
    office.Shutdown();
    throw OfficeDidNotAnswer{program, {}, static_cast<int>(bound.count() / 1000)};
  }
  if (!reason.isEmpty())
    throw OfficeDidNotAnswer{program, reason, static_cast<int>(bound.count() / 1000)};
  return true;
}

}  // namespace tessaly
