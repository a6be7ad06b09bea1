#include "conversion/batch/BatchConversion.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <memory>
#include <vector>

#include "conversion/batch/LineQueue.h"
#include "conversion/output/OutputTree.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/NativePath.h"
#include "platform/SignalWatcher.h"

namespace tessaly {

namespace {

QString ResultHeldBy(const ConvertJob& job) {
  return QStringLiteral("its result %1 is also the result of %2").arg(job.output, job.resultHeldBy);
}

// Converts the pending jobs with `runner`, in rounds: a job whose result another source holds
// waits until that one is done; when it failed, the next in line takes the result over in
// the next round, else the waiting ones fail naming it. `fileDone` hears of each file once.
ConvertOutcome InRounds(QList<ConvertJob>& jobs, OutputPlan& plan, JobRunner& runner,
                        const std::function<void(int)>& fileDone,
                        const std::function<void()>& tick) {
  ConvertOutcome outcome;
  std::vector<int> members;
  for (int i = 0; i < jobs.size(); ++i) {
    if (!jobs[i].Done() && jobs[i].resultHeldBy.isEmpty()) members.push_back(i);
  }
  for (;;) {
    if (!members.empty()) {
      QList<ConvertJob> round;
      for (const int index : members) round << jobs[index];
      const ConvertOutcome ran = runner.Run(
          round,
          [&](int at) {
            jobs[members[at]] = round[at];
            fileDone(members[at]);
          },
          tick);
      for (size_t at = 0; at < members.size(); ++at) jobs[members[at]] = round[at];
      outcome.offices = std::max(outcome.offices, ran.offices);
      if (!ran.noOffice.isEmpty()) {
        outcome.noOffice = ran.noOffice;
        break;
      }
      if (SignalWatcher::Pending()) break;
    }
    members.clear();
    for (int i = 0; i < jobs.size(); ++i) {
      ConvertJob& job = jobs[i];
      if (job.Done() || job.resultHeldBy.isEmpty()) continue;
      const auto holder = std::find_if(jobs.begin(), jobs.end(), [&](const ConvertJob& other) {
        return other.source == job.resultHeldBy;
      });
      if (holder == jobs.end() || !holder->Done() || holder->status == JobStatus::NeverTried)
        continue;
      if (holder->status != JobStatus::Failed) {
        job.Fail(ResultHeldBy(job));
        fileDone(i);
        continue;
      }
      // The holder wrote nothing: the next in line takes its result, the rest wait for it.
      const QString previous = job.resultHeldBy;
      for (int j = i + 1; j < jobs.size(); ++j) {
        if (jobs[j].resultHeldBy == previous) jobs[j].resultHeldBy = job.source;
      }
      job.resultHeldBy.clear();
      plan.PassResult(job.output, job.source);
      members.push_back(i);
    }
    if (members.empty()) break;
  }
  return outcome;
}

}  // namespace

QList<ConvertJob> BatchConversion::Collect(const BatchRequest& request, OutputPlan& plan) const {
  QList<ConvertJob> jobs;
  QSet<QString> sources;

  // `below`: the source's path below the folder it was found in, when its tree is
  // mirrored; `failure`: why a listed path is no file, when it is none.
  const auto add = [&](const QString& source, const QString& shardKey, const QString& below,
                       const QString& failure = {}) {
    // The same file reached by another path (a link, a folder named twice) counts once.
    QString identity = FileSystem::CanonicalPath(source);
    if (identity.isEmpty()) identity = source;
    if (sources.contains(identity)) return;
    sources.insert(identity);
    ConvertJob job;
    job.source = source;
    job.key = shardKey;
    job.output = plan.ResultOf(source, below);
    if (!failure.isEmpty()) {
      job.error = failure;
    } else {
      // Told by its type, never opened when it is no regular file: a FIFO would hold the run.
      job.error = FileSystem::WhyNoFileToRead(source);
      if (job.error.isEmpty()) {
        // A source whose result another one holds waits for it: it converts if that one
        // fails before writing anything.
        const QString holder = plan.HolderOf(job.output);
        if (!holder.isEmpty() && holder != source) {
          job.resultHeldBy = holder;
        } else {
          job.error = plan.ClaimResult(source, job.output);
        }
      }
    }
    if (!job.error.isEmpty()) job.status = JobStatus::Failed;
    jobs.append(job);
  };

  for (const QString& path : request.paths) {
    // From the current folder as the system names it: its bytes need not be UTF-8.
    const QString absolute = NativePath::Absolute(path);
    if (!FileSystem::IsFolder(absolute)) {
      add(absolute, QDir::cleanPath(path), QString());
      continue;
    }
    const FolderWalk::Found found = FolderWalk::Walk(absolute, request.patterns);
    // A folder that cannot be read fails as a file does; every shard tells it (its key is
    // empty), as any of them may have files in there.
    for (const FolderWalk::Unreadable& unreadable : found.unreadable) {
      ConvertJob job;
      job.source = unreadable.folder;
      job.Fail(QStringLiteral("the folder cannot be read (%1)").arg(unreadable.reason));
      jobs.append(job);
    }
    if (found.files.isEmpty()) m_observer.NoFilesIn(absolute, request.patterns);
    for (const QString& file : found.files) {
      const QString below = PathBelow(absolute, file);
      add(file, below, below);
    }
  }
  const QString here = NativePath::CurrentFolder();
  for (const auto& [list, entries] : request.lists) {
    const QString listName = list == u'-' ? QStringLiteral("standard input") : list;
    for (const ListedPath& entry : entries) {
      const QString absolute = NativePath::Absolute(entry.path);
      QString failure;
      // Nothing under the name at all; a link that leads nowhere is told as one.
      if (!FileSystem::PathExists(absolute) && !FileSystem::FileAttributes(absolute)) {
        failure = QStringLiteral("no such file");
      } else {
        failure = FileSystem::WhyNoFileToRead(absolute);
      }
      if (!failure.isEmpty()) {
        failure += QStringLiteral(" (line %1 of %2)").arg(QString::number(entry.number), listName);
      }
      add(absolute, QDir::cleanPath(entry.path),
          QDir::isRelativePath(entry.path) ? PathBelow(here, absolute) : QString(), failure);
    }
  }

  // Chosen after the whole list is known, so that every shard agrees on which copy of a
  // file counts and which of two same results waits for the other.
  QHash<QString, QString> batch;
  for (const ConvertJob& job : jobs) {
    if (!job.key.isEmpty()) batch.insert(job.key, job.source);
  }
  plan.SetBatch(batch);
  QList<ConvertJob> taken;
  QSet<QString> takenSources;
  for (qsizetype i = 0; i < jobs.size(); ++i) {
    if (request.takes && !jobs[i].key.isEmpty() && !request.takes(jobs[i].key)) continue;
    ConvertJob& job = jobs[i];
    if (!job.Done() && job.resultHeldBy.isEmpty() && !request.splitSheets &&
        plan.UpToDate(job.source, {job.output})) {
      job.status = JobStatus::UpToDate;
    }
    taken.append(job);
    takenSources.insert(job.source);
  }
  // Another run of the batch converts the holder: whether it fails is not known here.
  for (ConvertJob& job : taken) {
    if (!job.resultHeldBy.isEmpty() && !takenSources.contains(job.resultHeldBy))
      job.Fail(ResultHeldBy(job));
  }
  return taken;
}

BatchEnd BatchConversion::ConvertAll(const BatchRequest& request) {
  OutputPlan plan(request.output);
  QList<ConvertJob> jobs = Collect(request, plan);
  m_observer.Started(jobs);

  // The runner's calls come from its threads; they are told on this one, before the file
  // they belong to.
  LineQueue calls;
  const auto tellCalls = [&] {
    for (const QString& line : calls.Take()) m_observer.Call(line);
  };
  const auto fileDone = [&](const ConvertJob& job) {
    tellCalls();
    m_observer.FileDone(job);
  };
  int pending = 0;
  for (const ConvertJob& job : jobs) {
    if (job.Done()) {
      fileDone(job);
    } else {
      ++pending;
    }
  }

  const std::unique_ptr<JobRunner> runner =
      request.runner(pending, plan, [&calls](const QString& line) { calls.Post(line); });
  m_observer.RunnerChosen(*runner);
  ConvertOutcome outcome;
  if (!SignalWatcher::Pending()) {
    outcome = InRounds(
        jobs, plan, *runner, [&](int index) { fileDone(jobs[index]); },
        [&] {
          if (SignalWatcher::Pending()) runner->Stop();
          tellCalls();
          m_observer.Tick();
        });
  }
  tellCalls();

  BatchEnd end{JobTally::Of(jobs), outcome.offices, outcome.noOffice, SignalWatcher::Pending(),
               runner->Via()};
  const QString why =
      end.signal
          ? QStringLiteral("the command was stopped by %1").arg(SignalWatcher::Name(end.signal))
          : runner->NotTriedWhy();
  for (ConvertJob& job : jobs) {
    if (job.Done()) continue;
    job.status = JobStatus::NeverTried;
    job.error = NotTriedBecause(why);
  }
  m_observer.Finished(jobs, end, *runner);
  return end;
}

}  // namespace tessaly
