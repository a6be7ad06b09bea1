#pragma once

#include <QString>

namespace tessaly {

/// Where the program's data lies (the Samples folder, the pointer images, the skin): beside
/// the program in a build tree, under <prefix>/share/tessaly once installed.
class DataFolder {
 public:
  /// The installed data folder as seen from the installed program's folder.
  static const QString kFromProgramFolder;

  struct Location {
    QString folder;
    /// Installed data is the system's: never written to.
    bool installed = false;
  };

  /// `programFile` is the running program; a symbolic link to it is followed. The installed
  /// folder when it exists beside the program's folder, else the program's own folder.
  static Location Locate(const QString& programFile);

  /// The folder whose "Samples" folder the window loads: a build tree's data folder itself;
  /// for installed data a copy in `userFolder`, made when a sample is missing there and
  /// made again when the installed samples change, so results can be saved beside them.
  /// When the copy cannot be made, or there is no user folder, the installed folder
  /// (read-only, but still loadable).
  static QString SamplesHome(const Location& data, const QString& userFolder);
};

}  // namespace tessaly
