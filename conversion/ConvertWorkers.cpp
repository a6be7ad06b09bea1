#include "conversion/ConvertWorkers.h"

#include "conversion/OfficeSequence.h"
#include "conversion/OutputNaming.h"
#include "conversion/TimedOffice.h"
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

ExportedPages ConvertHeadless(OfficeAutomation& office, const QString& source, const QString& output,
                              const PageOptions& options) {
  const auto load = [&] {
    const OfficeRef manager = office.CreateServiceManager();
    const OfficeRef desktop =
        office.CreateInstance(manager, QStringLiteral("com.sun.star.frame.Desktop"));
    // Read-only: a lock file left beside the source by another office would otherwise make
    // the load return no document. The headless office adds Hidden itself.
    return office.LoadComponentFromUrl(desktop, FileUrlFromPath(source), QStringLiteral("_blank"), 0,
                                       {{QStringLiteral("ReadOnly"), true}});
  };
  // Each page is written beside its place first: a failed or stopped store leaves no
  // half-written file there, and an older result stays.
  return ExportPages(office, load, source, output, options);
}

ConvertWorkers::ConvertWorkers(OfficeLaunch launch, int workers, int callTimeoutSeconds)
    : m_launch(std::move(launch)),
      m_workers(std::max(1, workers)),
      m_callTimeoutSeconds(callTimeoutSeconds) {}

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
    office.SetCallTimeout(m_callTimeoutSeconds);
    office.SetRestartAfter(m_restartAfter);
    TimedOffice timed(office, m_callLog);
    for (size_t k = next++; k < queue.size(); k = next++) {
      ConvertJob& job = entries[queue[k]];
      QElapsedTimer timer;
      timer.start();
      try {
        OfficeAutomation& used = m_callLog ? static_cast<OfficeAutomation&>(timed) : office;
        timed.SetSubject(QFileInfo(job.source).fileName());
        const ExportedPages pages = ConvertHeadless(used, job.source, job.output, m_pageOptions);
        job.pages = pages.pages;
        job.skipped = pages.upToDate;
        job.converted = !pages.upToDate;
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
