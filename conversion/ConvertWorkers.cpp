#include "conversion/ConvertWorkers.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "conversion/OfficeSequence.h"
#include "conversion/OutputNaming.h"
#include "conversion/TimedOffice.h"

namespace tessaly {

ExportedPages ConvertHeadless(OfficeAutomation& office, const QString& source,
                              const QString& output, const PageOptions& options) {
  OutputPlan plan;
  return ConvertHeadless(office, source, output, options, plan);
}

ExportedPages ConvertHeadless(OfficeAutomation& office, const QString& source,
                              const QString& output, const PageOptions& options, OutputPlan& plan) {
  const auto load = [&] {
    // Read-only: a lock file left beside the source by another office would otherwise make
    // the load fail. Loaded without a frame: nothing is shown, and a frame costs as much
    // again as the load.
    return office.LoadFrameless(office.CreateServiceManager(), FileUrlFromPath(source),
                                {{QStringLiteral("ReadOnly"), true}});
  };
  // Each page is written beside its place first: a failed or stopped store leaves no
  // half-written file there, and an older result stays.
  return ExportPages(office, load, source, output, options, plan);
}

ConvertWorkers::ConvertWorkers(OfficeFactory& offices, int workers)
    : m_factory(offices), m_workers(std::max(1, workers)) {}

void ConvertWorkers::Stop() {
  m_stopping = true;
  std::lock_guard lock(m_officesMutex);
  for (OfficeAutomation* office : m_offices) m_factory.Kill(*office);
}

ConvertOutcome ConvertWorkers::Run(QList<ConvertJob>& jobs,
                                   const std::function<void(int)>& finished,
                                   const std::function<void()>& tick) {
  ConvertOutcome outcome;
  std::deque<int> queue;
  for (int i = 0; i < jobs.size(); ++i) {
    if (!jobs[i].Done()) queue.push_back(i);
  }
  if (queue.empty() || m_stopping) return outcome;

  // Detached once here: the workers write to their own entries only.
  ConvertJob* const entries = jobs.data();
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<int> doneIndices;
  int running = 0;
  // Workers with a file in hand, which they may still give back; the others wait for them.
  int busy = 0;
  std::condition_variable queueChanged;
  QString startFailure;

  const auto work = [&] {
    // The office lives in this thread: it was started from here, and it is killed by the
    // system when the thread that started it ends, so it must end first.
    std::unique_ptr<OfficeAutomation> office = m_factory.Make();
    {
      std::lock_guard lock(m_officesMutex);
      m_offices.push_back(office.get());
    }
    for (;;) {
      int index = -1;
      {
        std::unique_lock lock(mutex);
        while (!m_stopping && queue.empty() && busy > 0) {
          queueChanged.wait_for(lock, std::chrono::milliseconds(200));
        }
        if (m_stopping || queue.empty()) break;
        index = queue.front();
        queue.pop_front();
        ++busy;
      }
      const auto giveBack = [&] {
        {
          std::lock_guard lock(mutex);
          queue.push_front(index);
          --busy;
        }
        queueChanged.notify_all();
      };
      // The office starts with its first call, also after it died or was restarted.
      // One that cannot start gives the file back to the workers whose offices run.
      try {
        office->CreateServiceManager();
      } catch (const std::exception& failure) {
        {
          std::lock_guard lock(mutex);
          if (!m_stopping) startFailure = QString::fromUtf8(failure.what());
        }
        giveBack();
        break;
      }
      if (m_stopping) {
        giveBack();
        break;
      }
      ConvertJob& job = entries[index];
      QElapsedTimer timer;
      timer.start();
      try {
        TimedOffice timed(*office, m_callLog);
        timed.SetSubject(QFileInfo(job.source).fileName());
        OfficeAutomation& used = m_callLog ? static_cast<OfficeAutomation&>(timed) : *office;
        const ExportedPages pages =
            ConvertHeadless(used, job.source, job.output, m_pageOptions, *m_plan);
        job.pages = pages.pages;
        job.status = pages.upToDate ? JobStatus::UpToDate : JobStatus::Converted;
      } catch (const std::exception& failure) {
        // A file whose office was stopped under it was not given its chance.
        if (!m_stopping) job.Fail(QString::fromUtf8(failure.what()));
      }
      job.seconds = timer.nsecsElapsed() / 1e9;
      {
        std::lock_guard lock(mutex);
        if (job.Done()) doneIndices.push_back(index);
        --busy;
      }
      queueChanged.notify_all();
      changed.notify_one();
    }
    {
      std::lock_guard lock(m_officesMutex);
      std::erase(m_offices, office.get());
    }
    office.reset();
    {
      std::lock_guard lock(mutex);
      --running;
    }
    changed.notify_one();
  };

  // More offices than free profiles would only fail to start.
  const int count =
      std::min({m_workers, static_cast<int>(queue.size()), std::max(1, m_factory.Available())});
  outcome.offices = count;
  std::vector<std::unique_ptr<QThread>> threads;
  running = count;
  for (int w = 0; w < count; ++w) {
    threads.emplace_back(QThread::create(work));
    threads.back()->start();
  }

  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait_for(lock, std::chrono::milliseconds(200),
                     [&] { return !doneIndices.empty() || running == 0; });
    while (!doneIndices.empty()) {
      const int index = doneIndices.front();
      doneIndices.pop_front();
      lock.unlock();
      finished(index);
      lock.lock();
    }
    if (running == 0) break;
    lock.unlock();
    tick();
    lock.lock();
  }
  if (!queue.empty() && !m_stopping) outcome.noOffice = startFailure;
  lock.unlock();
  for (auto& thread : threads) thread->wait();
  return outcome;
}

}  // namespace tessaly
