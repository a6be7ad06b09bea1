#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

#include "conversion/office-work/JobRunner.h"
#include "conversion/output/OutputPlan.h"

namespace tessaly {

/// A path named by a list of files, with where the list names it.
struct ListedPath {
  QString path;  // as listed
  int number;    // its line (or NUL-separated entry), counting from 1
};

/// Makes what converts a batch's `pending` files once they are known; the runner writes
/// through `plan` and tells its calls (when it is asked to) through `callLog`, from any
/// thread.
using BatchRunnerMaker = std::function<std::unique_ptr<JobRunner>(
    int pending, OutputPlan& plan, std::function<void(const QString&)> callLog)>;

/// What a batch converts and how, as a front end asks for it.
struct BatchRequest {
  /// Files and folders as they were named: relative to the current folder, or absolute.
  QStringList paths;
  /// Lists of files, each by its name ("-": standard input) with its entries, relative to
  /// the current folder.
  QList<std::pair<QString, QList<ListedPath>>> lists;
  /// The names searched for in folders ("*.ods").
  QStringList patterns;
  /// Where the results go and whether they may be written.
  OutputPlan::Rules output;
  /// One page per sheet: which pages a file writes is known only once it is open, so the
  /// runner, not the batch, tells whether they are up to date.
  bool splitSheets = false;
  /// Whether this run takes the file with the key (its part of a batch spread over
  /// several runs); empty: every file.
  std::function<bool(const QString& key)> takes;
  BatchRunnerMaker runner;
};

}  // namespace tessaly
