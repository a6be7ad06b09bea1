#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

#include "conversion/JobStatus.h"
#include "conversion/PageOptions.h"

namespace tessaly {

/// How a run on a server ended.
struct ServerOutcome {
  /// Requests at once.
  int requests = 0;
  /// Empty when every file had its turn (or the run was stopped); otherwise why the files
  /// left were not converted: no server answered, or it had no office.
  QString unavailable;
};

/// `tessaly convert --server`: the pending jobs converted by a running `tessaly serve`
/// over its Unix socket, each named by its path (the server's local fast path), so that
/// the server reads and writes the very files the command would. Up to `requests` at once.
class ServerRun {
 public:
  /// `skipExisting` and `records` as the output plan of a run without a server has them.
  ServerRun(QString socket, int requests, PageOptions pages, bool skipExisting = false,
            bool records = false);

  /// Converts the pending jobs and fills in their outcome (again for further jobs, as one
  /// run of the server's); jobs still pending at the end
  /// were not converted (no server, or stopped). On the calling thread, `finished` runs
  /// with the index of each file as soon as it is done, and `tick` a few times a second.
  ServerOutcome Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
                    const std::function<void()>& tick);
  /// Hands out no more files and gives up the requests under way. Any thread.
  void Stop() { m_stopping = true; }

 private:
  QString m_socket;
  int m_requests;
  PageOptions m_pages;
  bool m_skipExisting;
  bool m_records;
  QString m_run;
  std::atomic<bool> m_stopping{false};
};

}  // namespace tessaly
