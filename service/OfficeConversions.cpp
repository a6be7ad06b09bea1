#include "service/OfficeConversions.h"

#include <QElapsedTimer>

#include "conversion/ConvertWorkers.h"

namespace tessaly {

OfficeConversions::OfficeConversions(OfficeFactory& offices, int jobs)
    : m_offices(offices), m_jobs(std::max(1, jobs)) {}

ConversionAnswer OfficeConversions::Convert(const ConversionTask& task) {
  ConversionAnswer answer;
  QElapsedTimer clock;
  clock.start();
  ConvertWorkers workers(m_offices, 1);
  {
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_freed.wait(lock, [&] { return m_stopped || m_busy < m_jobs; });
    --m_waiting;
    if (m_stopped) {
      answer.error = QStringLiteral("the service is shutting down");
      return answer;
    }
    ++m_busy;
    m_running.push_back(&workers);
  }
  PageOptions options;
  options.sheets = task.sheets;
  options.splitSheets = task.splitSheets;
  options.skipImages = task.skipImages;
  options.skipExisting = task.skipExisting;
  workers.SetPageOptions(options);
  QList<ConvertJob> jobs(1);
  jobs[0].source = task.source;
  jobs[0].output = task.output;
  const ConvertOutcome outcome = workers.Run(
      jobs, [](int) {}, [] {});
  const ConvertJob& job = jobs[0];
  {
    std::lock_guard lock(m_mutex);
    --m_busy;
    std::erase(m_running, &workers);
    if (m_stopped) {
      answer.outcome = ConversionAnswer::Outcome::Stopped;
      answer.error = QStringLiteral("the service is shutting down");
    } else if (!outcome.noOffice.isEmpty()) {
      m_canStart = false;
      m_startFailure = outcome.noOffice;
      answer.outcome = ConversionAnswer::Outcome::NoOffice;
      answer.error = QStringLiteral("no office could be started: %1").arg(outcome.noOffice);
    } else {
      m_canStart = true;
      answer.outcome = job.converted ? ConversionAnswer::Outcome::Converted
                       : job.skipped ? ConversionAnswer::Outcome::UpToDate
                                     : ConversionAnswer::Outcome::Refused;
      answer.pages = job.pages;
      answer.error = job.error;
      ++(job.converted || job.skipped ? m_converted : m_failed);
    }
  }
  m_freed.notify_one();
  answer.seconds = clock.nsecsElapsed() / 1e9;
  return answer;
}

OfficeCounts OfficeConversions::Counts() const {
  std::lock_guard lock(m_mutex);
  OfficeCounts counts;
  counts.up = m_busy;
  counts.busy = m_busy;
  counts.queued = m_waiting;
  counts.canStart = m_canStart;
  counts.startFailure = m_startFailure;
  counts.converted = m_converted;
  counts.failed = m_failed;
  return counts;
}

void OfficeConversions::Stop() {
  std::lock_guard lock(m_mutex);
  m_stopped = true;
  for (ConvertWorkers* workers : m_running) workers->Stop();
  m_freed.notify_all();
}

}  // namespace tessaly
