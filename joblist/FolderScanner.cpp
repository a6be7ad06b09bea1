#include "joblist/FolderScanner.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "core/NumberedProcedure.h"

namespace tessaly {
namespace {

constexpr qsizetype kMaxPathLength = 260;
// Hidden, system and directory; the same with the reparse point. Such folders are the
// system's own links and are never walked. Linux has no system bit, but the rule stays.
constexpr quint32 kSystemFolder = 22;
constexpr quint32 kSystemFolderLink = 1046;

bool IsSystemFolder(quint32 attributes) {
  return attributes == kSystemFolder || attributes == kSystemFolderLink;
}

quint32 AttributesOf(const QString& folder) {
  const auto attributes = FileSystem::FileAttributes(folder);
  if (!attributes) {
    throw FileSystemError(FileSystemError::Kind::PathNotFound, QStringLiteral("Path not found"));
  }
  return *attributes;
}


}  // namespace

FolderScanner::FolderScanner(ErrorReport& report, std::function<void()> yield)
    : m_report(report), m_yield(std::move(yield)) {
  if (!m_yield) {
    m_yield = [] { QCoreApplication::processEvents(); };
  }
}

void FolderScanner::CollectSubfolders(QStringList& folders, bool recurse) {
  NumberedProcedure steps(m_report, kLocation);
  QStringList found;  // 104

  for (qsizetype i = 0; i < folders.size(); ++i) {  // 106
    const QString folder = folders[i];
    if (steps.If(108, [&] { return !FileSystem::IsFolder(folder); })) {
      continue;
    }
    if (steps.If(110, [&] { return folder.size() >= kMaxPathLength; })) {
      continue;
    }
    // 112 to 136 answer to their own handler: a refused or vanished folder leaves the list,
    // any other failure only ends this folder's listing.
    try {
      ListSubfolders(folder, found);
    } catch (const FileSystemError& failure) {
      if (failure.kind() != FileSystemError::Kind::PermissionDenied &&
          failure.kind() != FileSystemError::Kind::PathNotFound) {
        continue;
      }
      qsizetype position = -1;
      steps.Do(144, [&] { position = folders.indexOf(folder); });
      if (steps.If(146, [&] { return position >= 0; })) {
        steps.Do(148, [&] {
          folders.removeAt(position);
          // The first equal entry is this one or an earlier one: go on with the entry after it.
          if (position <= i) {
            --i;
          }
        });
      }
    } catch (const std::exception&) {
    }
  }

  steps.Do(150, [&] {
    if (recurse && !found.isEmpty()) {
      CollectSubfolders(found, true);
    }
  });

  for (const QString& entry : std::as_const(found)) {  // 152
    if (!steps.If(154, [&] { return FileSystem::IsFolder(entry); })) {
      continue;
    }
    steps.Do(156, [&] { m_yield(); });
    if (steps.If(158, [&] {
          return FileSystem::IsRootFolder(entry) || !IsSystemFolder(AttributesOf(entry));
        })) {
      steps.Do(160, [&] { folders.append(entry); });
    }
  }
}

void FolderScanner::ListSubfolders(const QString& folder, QStringList& found) {
  if (!FileSystem::IsFolder(folder)) {  // 112
    throw FileSystemError(FileSystemError::Kind::PathNotFound, QStringLiteral("Path not found"));
  }
  m_yield();                                                                        // 114
  if (!FileSystem::IsRootFolder(folder) && IsSystemFolder(AttributesOf(folder))) {  // 116
    return;
  }
  const QStringList names = FileSystem::ListSubfolders(folder);  // 118
  for (const QString& name : names) {
    m_yield();  // 120
    if (name.size() >= kMaxPathLength || HasUnsafeChars(name) || name.contains(u'?') ||
        name == QStringLiteral(".") || name == QStringLiteral("..")) {
      continue;  // 124 to 130
    }
    found.append(CollapseRepeatedSeparators(folder + name + u'/'));  // 132, 134
  }
}

QStringList FolderScanner::ListFolderFiles(const QString& folder, const QString& pattern) {
  const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
  QStringList candidates;
  try {
    candidates = FileSystem::ListFiles(prefix, pattern);
  } catch (const FileSystemError& failure) {
    if (failure.kind() == FileSystemError::Kind::PathNotFound) {
      return {};
    }
    throw;
  }
  QStringList names;
  for (const QString& name : std::as_const(candidates)) {
    if (FileSystem::IsExistingFile(prefix + name)) {
      names.append(name);
    }
  }
  return names;
}

bool FolderScanner::HasUnsafeChars(const QString& name) {
  if (QFile::decodeName(QFile::encodeName(name)) != name) {
    return true;
  }
  const QList<uint> codes = name.toUcs4();
  return std::any_of(codes.begin(), codes.end(), [](uint code) {
    return code < 32 || (code >= 127 && code <= 159) || code == u'?' || code == 0xFFFD;
  });
}

}  // namespace tessaly
