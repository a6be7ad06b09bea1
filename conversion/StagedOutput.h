#pragma once

#include <QString>

namespace tessaly {

/// A result written first into a private folder beside its output path
/// (".tessaly-<pid>-<n>") and moved into place only once it is complete: a failed or
/// stopped conversion never leaves a half-written file at the output path, and an older
/// result stays until the new one replaces it.
class StagedOutput {
 public:
  /// Where the office is to write the page for `target`: a new private folder's name
  /// each time (the folder itself is made by Prepare).
  static QString StagingPathFor(const QString& target);

  StagedOutput(QString stagingPath, QString target);
  /// Removes the private folder with whatever is left in it.
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  /// Makes the private folder, and removes those that programs of ours left beside
  /// the output when they were killed. Raises OfficeError when it cannot be made.
  void Prepare();
  /// Moves the page and the pictures written with it into place: pictures first, the
  /// page last. Raises OfficeError when the page was not written or cannot be moved.
  void Commit();

  const QString& StagingPath() const { return m_stagingPath; }

 private:
  QString m_stagingPath;
  QString m_target;
  bool m_prepared = false;
};

}  // namespace tessaly
