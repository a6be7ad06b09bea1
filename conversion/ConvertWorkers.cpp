#include "conversion/ConvertWorkers.h"

#include "conversion/OfficeSequence.h"
#include "conversion/OutputNaming.h"
#include "conversion/StagedOutput.h"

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

namespace tessaly {

void ConvertHeadless(OfficeAutomation& office, const QString& source, const QString& output) {
  const OfficeRef manager = office.CreateServiceManager();
  const OfficeRef desktop =
      office.CreateInstance(manager, QStringLiteral("com.sun.star.frame.Desktop"));
  // Read-only: a lock file left beside the source by another office would otherwise make
  // the load return no document. The headless office adds Hidden itself.
  const OfficeRef document =
      office.LoadComponentFromUrl(desktop, FileUrlFromPath(source), QStringLiteral("_blank"), 0,
                                  {{QStringLiteral("ReadOnly"), true}});
  // Written beside the output first: a failed or stopped store leaves no half-written
  // file there, and an older result stays.
  StagedOutput staged(StagedOutput::StagingPathFor(output), output);
  try {
    staged.Prepare();
    // Storing a copy writes the same file as the save dispatch, with fewer calls and
    // without making the output the document's new location.
    office.StoreToUrl(document, FileUrlFromPath(staged.StagingPath()),
                      {{QStringLiteral("FilterName"), kHtmlFilter},
                       {QStringLiteral("Overwrite"), true}});
  } catch (const OfficeError&) {
    try {
      office.Close(document, true);
    } catch (const OfficeError&) {
      // The store's failure is the one to tell.
    }
    throw;
  }
  office.Close(document, true);
  staged.Commit();
}

ConvertWorkers::ConvertWorkers(OfficeFactory& offices, int workers)
    : m_factory(offices), m_workers(std::max(1, workers)) {}

void ConvertWorkers::Stop() {
  m_stopping = true;
  std::lock_guard lock(m_officesMutex);
  for (OfficeAutomation* office : m_offices) m_factory.Kill(*office);
}

ConvertOutcome ConvertWorkers::Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
                                   const std::function<void()>& tick) {
  ConvertOutcome outcome;
  std::deque<int> queue;
  for (int i = 0; i < jobs.size(); ++i) {
    if (!jobs[i].done) queue.push_back(i);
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
        ConvertHeadless(*office, job.source, job.output);
        job.converted = true;
      } catch (const std::exception& failure) {
        job.error = QString::fromUtf8(failure.what());
      }
      job.seconds = timer.nsecsElapsed() / 1e9;
      // A file whose office was stopped under it was not given its chance.
      job.done = job.converted || !m_stopping;
      if (!job.done) job.error.clear();
      {
        std::lock_guard lock(mutex);
        if (job.done) doneIndices.push_back(index);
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
  const int count = std::min({m_workers, static_cast<int>(queue.size()), std::max(1, m_factory.Available())});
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
