#include "platform/FolderWalk.h"

#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/SystemFolders.h"

namespace tessaly {

FolderWalk::Found FolderWalk::Walk(const QString& folder, const QStringList& patterns) {
  // Read once per walk: mounts do not come and go while a tree is walked.
  const SystemFolders system = SystemFolders::Current();
  Found found;
  // Entries end in "/"; the queue grows at its end, which makes the walk breadth first.
  QStringList queue = {folder + u'/'};
  for (qsizetype at = 0; at < queue.size(); ++at) {
    const QString entry = queue[at];
    const QString current = entry.left(entry.size() - 1);
    const bool start = at == 0;
    const SystemFolders::Kind kind =
        FileSystem::IsRootFolder(entry) ? SystemFolders::Kind::Folder : system.KindOf(entry);
    // Below the start the system's own folders are passed over unread.
    if (!start && kind == SystemFolders::Kind::System) continue;
    QList<FolderEntry> entries;
    try {
      entries = FileSystem::ListFolder(entry);
    } catch (const FileSystemError& failure) {
      if (failure.kind() != FileSystemError::Kind::PathNotFound) {
        found.unreadable.append({CollapseRepeatedSeparators(current), failure.Reason()});
      }
      continue;
    }
    if (kind == SystemFolders::Kind::System) {
      // A start folder of the system's own: its regular files, not its subfolders.
      entries.removeIf([](const FolderEntry& one) { return one.kind != FolderEntry::Kind::File; });
    }
    for (const FolderEntry& one : std::as_const(entries)) {
      if (one.kind == FolderEntry::Kind::Folder) {
        queue.append(CollapseRepeatedSeparators(entry + one.name + u'/'));
      }
    }
    // A subfolder that was no folder when asked (it vanished or was replaced meanwhile)
    // gives no files of its own.
    if (!start && kind == SystemFolders::Kind::None) continue;
    for (const FolderEntry& one : std::as_const(entries)) {
      if (one.kind == FolderEntry::Kind::Folder || one.name.startsWith(u'~') ||
          !FileSystem::MatchesAnyWildcard(one.name, patterns)) {
        continue;
      }
      const QString path = current + u'/' + one.name;
      if (!FileSystem::IsHiddenArchive(path, one.name))
        found.files.append(CollapseRepeatedSeparators(path));
    }
  }
  return found;
}

}  // namespace tessaly
