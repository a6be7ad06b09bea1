#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

#include "conversion/office-work/JobRunner.h"
#include "conversion/output/JobStatus.h"
#include "conversion/page/PageOptions.h"

namespace tessaly {

/// `tessaly convert --server`: the pending jobs converted by a running `tessaly serve`
/// over its Unix socket, each named by its path (the server's local fast path), so that
/// the server reads and writes the very files the command would. Up to `requests` at once.
class ServerRun : public JobRunner {
 public:
  /// `skipExisting` and `records` as the output plan of a run without a server has them.
  ServerRun(QString socket, int requests, PageOptions pages, bool skipExisting = false,
            bool records = false);

  /// Again for further jobs, as one run of the server's: its pages may not replace each
  /// other. Jobs still pending at the end were not converted (no server, or stopped);
  /// `offices` of the outcome counts the requests at once.
  ConvertOutcome Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
                     const std::function<void()>& tick) override;
  /// Gives up the requests under way.
  void Stop() override { m_stopping = true; }

  QString Via() const override { return QStringLiteral("service"); }
  QString Description() const override;
  QString Unavailable(const QString& noOffice, int notTried, int total) const override;
  QString NotTriedWhy() const override {
    return QStringLiteral("the server could not convert them");
  }

  /// Whether a service of this very version answers on `socket`, a socket of the user's
  /// own: one that `convert` may use unasked.
  static bool OwnServiceAnswers(const QString& socket);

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
