/*
 * Converts pending jobs on an OfficePool: each one goes in as a document task, and its result
 * arrives on a worker thread into a shared queue. Run's own thread drains that queue, updates the
 * jobs and calls `finished` for each one, with `tick` in between. Stop may come from another
 * thread: it sets m_stopping and cancels the pool once Run has published it under m_poolMutex. Run
 * returns only after the pool has shut down.
 */
#include "conversion/office-work/ConvertWorkers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>

#include "conversion/office-work/DocumentTask.h"
#include "core/PrintableText.h"

namespace tessaly {

// At least one worker, even when asked for zero or fewer.
ConvertWorkers::ConvertWorkers(OfficeFactory& offices, int workers)
    : m_factory(offices), m_workers(std::max(1, workers)) {}

QString ConvertWorkers::Description() const {
  return QStringLiteral("converting with offices of its own: %1").arg(m_factory.Description());
}

QString ConvertWorkers::Unavailable(const QString& noOffice, int notTried, int total) const {
  return QStringLiteral(
             "no office could be started, so %1 of %2 files were not converted.\n"
             "Tried: %3.\nThe office failed with: %4")
      .arg(notTried)
      .arg(total)
      .arg(PrintableText(m_factory.Description()), PrintableText(noOffice));
}

void ConvertWorkers::Stop() {
  // Set before taking the lock, so a Run that has not yet published its pool still sees it.
  m_stopping = true;
  std::lock_guard lock(m_poolMutex);
  if (m_pool) m_pool->Cancel();
}

ConvertOutcome ConvertWorkers::Run(QList<ConvertJob>& jobs,
                                   const std::function<void(int)>& finished,
                                   const std::function<void()>& tick) {
  ConvertOutcome outcome;
  std::vector<int> pending;
  for (int i = 0; i < jobs.size(); ++i) {
    if (!jobs[i].Done()) pending.push_back(i);
  }
  // Nothing pending, or already stopped: offices stays 0 and noOffice stays empty.
  if (pending.empty() || m_stopping) return outcome;

  // The results come on the workers' threads and are taken in here, in the order they came.
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::pair<int, DocumentResult>> results;
  // No more offices than files: 8 workers with 3 pending gives a pool of 3.
  OfficePool pool(m_factory, std::min(m_workers, static_cast<int>(pending.size())));
  outcome.offices = pool.Workers();
  for (const int index : pending) {
    SubmitDocument(pool, {jobs[index].source, jobs[index].output, m_pageOptions, m_plan, m_callLog},
                   [&, index](const DocumentResult& result) {
                     {
                       std::lock_guard lock(mutex);
                       results.emplace_back(index, result);
                     }
                     arrived.notify_one();
                   });
  }
  {
    std::lock_guard lock(m_poolMutex);
    // Published so that Stop can cancel this pool.
    m_pool = &pool;
  }
  // A stop asked for before the pool was there.
  if (m_stopping) pool.Cancel();

  size_t reported = 0;
  while (reported < pending.size()) {
    std::deque<std::pair<int, DocumentResult>> taken;
    {
      std::unique_lock lock(mutex);
      // The 200 ms limit lets tick run even when no result comes; the swap takes every result at
      // once, so the callbacks are not held up while jobs are updated.
      arrived.wait_for(lock, std::chrono::milliseconds(200), [&] { return !results.empty(); });
      taken.swap(results);
    }
    for (const auto& [index, result] : taken) {
      ++reported;
      // A report that did not run still counts toward `reported`, but its job is left not done and
      // unfinished.
      if (result.report.outcome != TaskReport::Outcome::Ran) continue;
      ConvertJob& job = jobs[index];
      job.seconds = result.report.seconds;
      if (result.Converted()) {
        job.pages = result.pages.pages;
        job.status = result.pages.upToDate ? JobStatus::UpToDate : JobStatus::Converted;
      } else {
        job.Fail(result.report.error);
      }
      finished(index);
    }
    // No tick after the last result.
    if (reported < pending.size()) tick();
  }
  // A stop is not reported as a missing office.
  if (!m_stopping) outcome.noOffice = pool.NoOffice();
  {
    std::lock_guard lock(m_poolMutex);
    // Unpublished before Shutdown, so Stop never cancels a pool that is being torn down.
    m_pool = nullptr;
  }
  pool.Shutdown();
  return outcome;
}

}  // namespace tessaly
