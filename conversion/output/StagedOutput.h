#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace tessaly {

/// Results written first into a private folder beside their place and moved there only once
/// all are complete: a failed or stopped conversion never leaves a half-written file at an
/// output path, an older result stays until the new one replaces it, and the pages of one
/// file come all or none.
///
/// The folder's name (".tessaly-MACHINE-PID-RANDOM") is unique across the machines that may
/// share an output folder. Folders that runs of this machine left when they were killed are
/// removed before a new one is made; folders of other machines, of other users, and
/// anything that is not a real folder (a link) are never touched.
class StagedOutput {
 public:
  /// A private folder to come in `folder`, where the results go; Prepare makes it.
  explicit StagedOutput(const QString& folder);
  /// Removes the private folder with whatever is left in it, as Clear.
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  /// Where the office is to write `target`, a result in the folder.
  QString StorePathOf(const QString& target) const;

  /// Removes the private folders that runs of this machine left beside the results, and
  /// makes this one (once). Raises OfficeError when it cannot be made.
  void Prepare();
  /// How a page's links to other files were made when it was stored.
  enum class Links {
    /// As from its place: it was stored with its target's URL as "DocumentBaseURL". It
    /// refers to its pictures in the private folder, by the folder's name.
    AsFromItsPlace,
    /// As from the private folder, one folder below its place.
    AsFromTheFolder,
  };

  /// Moves each target's page, with the pictures the office wrote for it, into place:
  /// pictures first, pages last. The pages' links are first made as from their places:
  /// to their pictures beside them, and to other files as the office's own converter
  /// writes them there. Nothing else in the private folder is moved. Returns the names of
  /// each target's pictures. Raises OfficeError when a page was not written or cannot be
  /// moved.
  QHash<QString, QStringList> Commit(const QStringList& targets,
                                     Links links = Links::AsFromItsPlace);

  /// Removes the private folder with whatever is left in it; Prepare makes it again.
  void Clear();

  /// The private folder.
  const QString& Folder() const { return m_folder; }

 private:
  QString m_outputFolder;
  QString m_name;
  QString m_folder;
  bool m_prepared = false;
};

}  // namespace tessaly
