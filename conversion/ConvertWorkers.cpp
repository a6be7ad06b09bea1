#include "conversion/ConvertWorkers.h"

#include "conversion/OfficeSequence.h"
#include "conversion/OutputNaming.h"
#include "conversion/StagedOutput.h"
#include "office/UnoOffice.h"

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
  // The result is complete once stored: it is kept whatever the close then does, and an
  // office that fails to close is the office layer's to recover.
  staged.Commit();
  try {
    office.Close(document, true);
  } catch (const OfficeError&) {
  }
}

ConvertWorkers::ConvertWorkers(OfficeLaunch launch, int workers, const ConversionLimits& limits)
    : m_launch(std::move(launch)), m_workers(std::max(1, workers)), m_limits(limits) {}

void ConvertWorkers::Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
                         const std::function<void()>& tick) {
  std::vector<int> queue;
  for (int i = 0; i < jobs.size(); ++i) {
    if (!jobs[i].done) queue.push_back(i);
  }
  if (queue.empty()) return;

  // Detached once here: the workers write to their own entries only.
  ConvertJob* const entries = jobs.data();
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<int> doneIndices;
  int running = 0;

  const auto work = [&] {
    // The office lives in this thread: it was started from here, and it is killed by the
    // system when the thread that started it ends, so it must end first.
    UnoOffice office(m_launch);
    office.SetLimits(m_limits);
    for (size_t k = next++; k < queue.size(); k = next++) {
      ConvertJob& job = entries[queue[k]];
      QElapsedTimer timer;
      timer.start();
      try {
        ConvertHeadless(office, job.source, job.output);
        job.converted = true;
      } catch (const std::exception& failure) {
        job.error = QString::fromUtf8(failure.what());
      }
      job.seconds = timer.nsecsElapsed() / 1e9;
      job.done = true;
      {
        std::lock_guard lock(mutex);
        doneIndices.push_back(queue[k]);
      }
      changed.notify_one();
    }
    office.Shutdown();
    {
      std::lock_guard lock(mutex);
      --running;
    }
    changed.notify_one();
  };

  const int count = std::min<int>(m_workers, static_cast<int>(queue.size()));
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
  lock.unlock();
  for (auto& thread : threads) thread->wait();
}

}  // namespace tessaly
