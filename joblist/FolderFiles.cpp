#include "joblist/FolderFiles.h"

#include "platform/FileSystem.h"
#include "platform/PathText.h"

#include <algorithm>

namespace tessaly {

namespace {

// Archive and hidden: the mark of files the system keeps for itself.
constexpr quint32 kHiddenArchive = file_attribute::kArchive | file_attribute::kHidden;

bool MatchesAny(const QString& name, const QStringList& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&name](const QString& pattern) {
    return FileSystem::MatchesWildcard(name, pattern);
  });
}

}  // namespace

QStringList FilesInTree(FolderScanner& scanner, NumberedProcedure& steps, const QString& folder,
                        const QStringList& patterns) {
  QStringList files;
  QStringList folders;
  steps.Do(116, [&] { folders = {folder + u'/'}; });
  steps.Do(118, [&] { scanner.CollectSubfolders(folders, true); });
  // A failed step keeps what its variables held before, as every numbered procedure does.
  QString current;
  QStringList names;
  QString path;
  for (const QString& entry : std::as_const(folders)) {  // 120
    steps.Do(122, [&] { current = entry.left(entry.size() - 1); });
    steps.Do(124, [&] {
      // One listing serves every pattern, in the listing's own order.
      const QStringList all = FolderScanner::ListFolderFiles(current, QStringLiteral("*"));
      QStringList matching;
      for (const QString& name : all) {
        if (MatchesAny(name, patterns)) matching.append(name);
      }
      names = matching;
    });
    for (const QString& name : std::as_const(names)) {  // 126
      if (steps.If(128, [&] { return name.startsWith(u'~'); })) continue;
      steps.Do(130, [&] { path = current + u'/' + name; });
      if (steps.If(134, [&] {
            return FileSystem::IsExistingFile(path) &&
                   FileSystem::FileAttributes(path).value_or(0) != kHiddenArchive;
          })) {
        files.append(CollapseRepeatedSeparators(path));
      }
    }  // 136
  }
  return files;
}

}  // namespace tessaly
