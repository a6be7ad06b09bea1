/*
 * Converts every job not yet done on an OfficePool, one ExportTask per job. The pool gets
 * min(workers, pending) offices. Run then takes reports in batches of up to 200 ms and writes each
 * task's time, pages, status or error back into its job, calling `finished` after each and `tick`
 * between batches. Stop may come from any thread: it sets m_stopping and cancels whichever pool
 * Run has published under m_poolMutex.
 */
#include "conversion/ConvertWorkers.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "conversion/ExportRecipe.h"
#include "conversion/TimedOffice.h"

namespace tessaly {

namespace {

// One file through the export recipe, with every office call told when there is a log.
class ExportTask : public OfficeTask {
 public:
  ExportTask(const ExportRecipe& recipe, const ConvertJob& job,
             const std::function<void(const QString&)>& callLog)
      : m_recipe(recipe), m_source(job.source), m_output(job.output), m_callLog(callLog) {}

  // With no log, the recipe calls the office directly. With one, calls pass through TimedOffice,
  // labelled with the source's file name.
  void Run(Office& office) override {
    if (!m_callLog) {
      pages = m_recipe.Convert(office.Export(), m_source, m_output);
      return;
    }
    TimedOffice timed(office.Export(), m_callLog);
    timed.SetSubject(QFileInfo(m_source).fileName());
    pages = m_recipe.Convert(timed, m_source, m_output);
  }

  // Run reads this on its own thread, once this task's report shows it ran without error.
  ExportedPages pages;

 private:
  const ExportRecipe& m_recipe;
  QString m_source;
  QString m_output;
  const std::function<void(const QString&)>& m_callLog;
};

}  // namespace

// A count below one still gives one office; for example, 0 or -3 becomes 1.
ConvertWorkers::ConvertWorkers(OfficeFactory& offices, int workers)
    : m_factory(offices), m_workers(std::max(1, workers)) {}

void ConvertWorkers::Stop() {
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
  if (pending.empty() || m_stopping) return outcome;

  const ExportRecipe recipe(m_pageOptions, m_plan);
  OfficePool pool(m_factory, std::min(m_workers, static_cast<int>(pending.size())));
  outcome.offices = pool.Workers();
  // Reports arrive by submit id; this maps each id back to its job index and task.
  std::map<quint64, std::pair<int, std::shared_ptr<ExportTask>>> tasks;
  for (const int index : pending) {
    auto task = std::make_shared<ExportTask>(recipe, jobs[index], m_callLog);
    tasks[pool.Submit(task)] = {index, task};
  }
  {
    std::lock_guard lock(m_poolMutex);
    m_pool = &pool;
  }
  // A stop asked for before the pool was there.
  if (m_stopping) pool.Cancel();

  size_t reported = 0;
  // Every report counts toward the end, whatever its outcome. Only reports of tasks that ran
  // change a job, so the rest stay pending.
  while (reported < tasks.size()) {
    for (const TaskReport& report : pool.TakeReports(std::chrono::milliseconds(200))) {
      ++reported;
      const auto& [index, task] = tasks.at(report.id);
      if (report.outcome != TaskReport::Outcome::Ran) continue;
      ConvertJob& job = jobs[index];
      job.seconds = report.seconds;
      if (report.error.isEmpty()) {
        job.pages = task->pages.pages;
        job.status = task->pages.upToDate ? JobStatus::UpToDate : JobStatus::Converted;
      } else {
        job.Fail(report.error);
      }
      finished(index);
    }
    // No tick follows the last report.
    if (reported < tasks.size()) tick();
  }
  if (!m_stopping) outcome.noOffice = pool.NoOffice();
  {
    std::lock_guard lock(m_poolMutex);
    // Cleared before Shutdown, so a later Stop finds no pool to cancel.
    m_pool = nullptr;
  }
  pool.Shutdown();
  return outcome;
}

}  // namespace tessaly
