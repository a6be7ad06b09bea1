#include "cli/ConvertRun.h"

#include <unistd.h>

#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <memory>

#include "cli/ConvertProgress.h"
#include "cli/ConvertReport.h"
#include "cli/LineQueue.h"
#include "cli/ServerRun.h"
#include "conversion/office-work/ConvertWorkers.h"
#include "conversion/output/OutputTree.h"
#include "core/PrintableText.h"
#include "core/TimeStampedLog.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/NativePath.h"
#include "platform/ServiceSocket.h"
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

QString AbsolutePath(const QString& path) {
  // From the current folder as the system names it: its bytes need not be UTF-8.
  return NativePath::Absolute(path);
}

}  // namespace

QList<ConvertJob> CollectJobs(const ConvertOptions& options, OutputPlan& plan) {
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

  for (const QString& path : options.paths) {
    const QString absolute = AbsolutePath(path);
    if (!FileSystem::IsFolder(absolute)) {
      add(absolute, QDir::cleanPath(path), QString());
      continue;
    }
    const FolderWalk::Found found = FolderWalk::Walk(absolute, options.patterns);
    // A folder that cannot be read fails as a file does; every shard tells it (its key is
    // empty), as any of them may have files in there.
    for (const FolderWalk::Unreadable& unreadable : found.unreadable) {
      ConvertJob job;
      job.source = unreadable.folder;
      job.Fail(QStringLiteral("the folder cannot be read (%1)").arg(unreadable.reason));
      jobs.append(job);
    }
    const QStringList& files = found.files;
    if (files.isEmpty()) {
      Print(stderr, QStringLiteral("%1: warning: no files matching %2 in %3\n")
                        .arg(kConvertCommand, options.patterns.join(QStringLiteral(", ")),
                             PrintableText(absolute)));
    }
    for (const QString& file : files) {
      const QString below = PathBelow(absolute, file);
      add(file, below, below);
    }
  }
  const QString here = NativePath::CurrentFolder();
  for (const auto& [list, entries] : options.lists) {
    const QString listName = list == u'-' ? QStringLiteral("standard input") : list;
    for (const FileList::Entry& entry : entries) {
      const QString absolute = AbsolutePath(entry.path);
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
    if (options.shard && !jobs[i].key.isEmpty() && !options.shard->Contains(jobs[i].key)) continue;
    ConvertJob& job = jobs[i];
    if (!job.Done() && job.resultHeldBy.isEmpty() && !options.pages.splitSheets &&
        plan.UpToDate(job.source, {job.output})) {
      job.status = JobStatus::UpToDate;
    }
    taken.append(job);
    takenSources.insert(job.source);
  }
  // Another shard converts the holder: whether it fails is not known here.
  for (ConvertJob& job : taken) {
    if (!job.resultHeldBy.isEmpty() && !takenSources.contains(job.resultHeldBy))
      job.Fail(ResultHeldBy(job));
  }
  return taken;
}

namespace {

// The one place that decides what converts: the service named by --server, else the
// user's own service on the default socket when it answers as this very version (unless
// --no-server), else offices of the command's own.
// `offices` is made by `makeOffices` only for offices of its own, and outlives the runner.
std::unique_ptr<JobRunner> ChooseRunner(const ConvertOptions& options, int pending,
                                        const OfficeFactoryMaker& makeOffices,
                                        std::unique_ptr<OfficeFactory>& offices, OutputPlan& plan,
                                        LineQueue& calls) {
  QString socket = options.server;
  if (socket.isEmpty() && !options.noServer) {
    QString none;
    const QString own = DefaultServiceSocket(&none);
    if (!own.isEmpty() && ServerRun::OwnServiceAnswers(own)) socket = own;
  }
  if (!socket.isEmpty()) {
    // The same files, named by path to a running service, which keeps its offices warm.
    return std::make_unique<ServerRun>(socket, options.jobs, options.pages, options.skipExisting,
                                       options.shard.has_value());
  }
  offices = makeOffices(options.Limits(std::min(options.jobs, std::max(1, pending))), {});
  auto workers = std::make_unique<ConvertWorkers>(*offices, options.jobs);
  workers->SetPageOptions(options.pages);
  workers->SetOutputPlan(plan);
  if (options.verbose) workers->SetCallLog([&calls](const QString& line) { calls.Post(line); });
  return workers;
}

// Tells how the batch ended and marks the files that never had their turn.
BatchEnd EndBatch(QList<ConvertJob>& jobs, const ConvertOptions& options, int pending,
                  const ConvertOutcome& outcome, const JobRunner& runner, ConvertProgress& progress,
                  TimeStampedLog& log) {
  if (outcome.offices > 0 && outcome.offices < std::min(options.jobs, pending)) {
    Print(stderr,
          QStringLiteral("%1: warning: converted with %2 office(s) at once instead of %3; the "
                         "other office profiles are in use\n")
              .arg(kConvertCommand)
              .arg(outcome.offices)
              .arg(std::min(options.jobs, pending)));
  }

  const JobTally tally = JobTally::Of(jobs);
  progress.Finish(tally, options.skipExisting);
  log.Write(tally.SummaryLine(options.skipExisting));
  BatchEnd end{outcome.offices, outcome.noOffice, SignalWatcher::Pending(), runner.Via()};
  if (end.signal) {
    Print(stderr, QStringLiteral("%1: stopped by %2; %3 files were not converted\n")
                      .arg(kConvertCommand, SignalWatcher::Name(end.signal))
                      .arg(tally.notTried));
  } else if (!end.noOffice.isEmpty()) {
    Print(stderr, QStringLiteral("%1: %2\n")
                      .arg(kConvertCommand, runner.Unavailable(end.noOffice, tally.notTried,
                                                               static_cast<int>(jobs.size()))));
  }
  const QString why =
      end.signal
          ? QStringLiteral("the command was stopped by %1").arg(SignalWatcher::Name(end.signal))
          : runner.NotTriedWhy();
  for (ConvertJob& job : jobs) {
    if (job.Done()) continue;
    job.status = JobStatus::NeverTried;
    job.error = NotTriedBecause(why);
  }
  return end;
}

}  // namespace

BatchEnd RunJobs(QList<ConvertJob>& jobs, const ConvertOptions& options, OutputPlan& plan,
                 TimeStampedLog& log, const OfficeFactoryMaker& makeOffices) {
  const ConvertProgress::Style style = options.quiet             ? ConvertProgress::Style::Quiet
                                       : ::isatty(STDERR_FILENO) ? ConvertProgress::Style::Bar
                                                                 : ConvertProgress::Style::Lines;
  ConvertProgress progress(stderr, style, static_cast<int>(jobs.size()));
  LineQueue calls;
  const auto showCalls = [&] {
    for (const QString& line : calls.Take()) {
      const QString shown = PrintableText(line);
      progress.Note(shown);
      log.Write(shown);
    }
  };
  const auto fileDone = [&](const ConvertJob& job) {
    showCalls();
    progress.FileDone(job);
    log.Write(ConvertProgress::OutcomeLine(job));
  };
  if (options.verbose && options.shard) {
    progress.Note(QStringLiteral("shard %1/%2: %3 files")
                      .arg(options.shard->Index())
                      .arg(options.shard->Count())
                      .arg(jobs.size()));
  }
  int pending = 0;
  for (const ConvertJob& job : jobs) {
    if (job.Done()) {
      fileDone(job);
    } else {
      ++pending;
    }
  }

  std::unique_ptr<OfficeFactory> offices;
  const std::unique_ptr<JobRunner> runner =
      ChooseRunner(options, pending, makeOffices, offices, plan, calls);
  if (options.verbose) progress.Note(runner->Description());
  ConvertOutcome outcome;
  if (!SignalWatcher::Pending()) {
    outcome = InRounds(
        jobs, plan, *runner, [&](int index) { fileDone(jobs[index]); },
        [&] {
          if (SignalWatcher::Pending()) runner->Stop();
          showCalls();
          progress.Tick();
        });
  }
  showCalls();
  return EndBatch(jobs, options, pending, outcome, *runner, progress, log);
}

}  // namespace tessaly
