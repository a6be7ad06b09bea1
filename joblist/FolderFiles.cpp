#include "joblist/FolderFiles.h"

#include "platform/FileSystem.h"
#include "platform/PathText.h"

namespace tessaly {

QStringList FilesInTree(FolderScanner& scanner, NumberedProcedure& steps, const QString& folder,
                        const QStringList& patterns) {
  QStringList files;
  QStringList folders;
  FolderScanner::FolderFiles listed;
  steps.Do(116, [&] { folders = {folder + u'/'}; });
  steps.Do(118, [&] { scanner.CollectSubfolders(folders, true, &listed); });
  // A failed step keeps what its variables held before, as every numbered procedure does.
  QString current;
  QList<FolderEntry> names;
  QString path;
  for (const QString& entry : std::as_const(folders)) {  // 120
    // The filing yields too, so that the window never waits for a whole tree's rules.
    steps.Do(122, [&] { scanner.Yield(); });
    steps.Do(122, [&] { current = entry.left(entry.size() - 1); });
    steps.Do(124, [&] {
      // The walk's own reading of the folder, or a new one where the walk read none (a start
      // folder of the system's own).
      const auto walked = listed.constFind(entry);
      const QList<FolderEntry> all =
          walked != listed.cend() ? *walked : FolderScanner::FilesOf(current);
      QList<FolderEntry> matching;
      for (const FolderEntry& file : all) {
        if (file.readable && FileSystem::MatchesAnyWildcard(file.name, patterns))
          matching.append(file);
      }
      names = matching;
    });
    for (const FolderEntry& name : std::as_const(names)) {  // 126
      if (steps.If(128, [&] { return name.name.startsWith(u'~'); })) continue;
      steps.Do(130, [&] { path = current + u'/' + name.name; });
      // Whether it is a file that can be read was told by the folder's listing.
      if (steps.If(134, [&] { return !FileSystem::IsHiddenArchive(path, name.name); })) {
        files.append(CollapseRepeatedSeparators(path));
      }
    }  // 136
  }
  return files;
}

}  // namespace tessaly
