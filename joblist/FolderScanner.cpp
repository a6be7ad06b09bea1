#include "joblist/FolderScanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>

#include "platform/PathText.h"

namespace tessaly {
namespace {

constexpr qsizetype kMaxPathLength = 260;
// Handling the window's events costs more than examining a folder, so at the yield points
// they are handled only when this much time has passed since the last time: far below what
// a user notices, and the walk no longer spends a third of its time asking for events.
constexpr qint64 kEventIntervalNs = 5'000'000;

QList<FolderEntry> OnlyFiles(const QList<FolderEntry>& entries) {
  QList<FolderEntry> files;
  for (const FolderEntry& entry : entries) {
    if (entry.kind == FolderEntry::Kind::File) files.append(entry);
  }
  return files;
}

}  // namespace

FolderScanner::FolderScanner(FailedStepSink failed, std::function<void()> yield)
    : m_failed(std::move(failed)), m_yield(std::move(yield)) {
  if (!m_yield) {
    m_yield = [sinceEvents = QElapsedTimer()]() mutable {
      if (sinceEvents.isValid() && sinceEvents.nsecsElapsed() < kEventIntervalNs) return;
      QCoreApplication::processEvents();
      sinceEvents.start();
    };
  }
}

void FolderScanner::CollectSubfolders(QStringList& folders, bool recurse, FolderFiles* files) {
  // Read once per walk: mounts do not come and go while a folder is added.
  m_systemFolders = SystemFolders::Current();
  m_kinds.clear();
  CollectLevel(folders, recurse, files);
  m_kinds.clear();
}

// Linux has no system attribute; its counterparts are the pseudo file systems and the
// trash folders, which the walk passes over where it would pass over a system folder.
SystemFolders::Kind FolderScanner::KindOf(const QString& folder) {
  auto known = m_kinds.constFind(folder);
  if (known == m_kinds.cend()) known = m_kinds.insert(folder, m_systemFolders.KindOf(folder));
  return *known;
}

void FolderScanner::CollectLevel(QStringList& folders, bool recurse, FolderFiles* files) {
  NumberedProcedure steps(m_failed, kLocation);
  QStringList found;  // 104

  for (qsizetype i = 0; i < folders.size(); ++i) {  // 106
    const QString folder = folders[i];
    if (steps.If(108, [&] { return KindOf(folder) == SystemFolders::Kind::None; })) {
      continue;
    }
    if (steps.If(110, [&] { return folder.size() >= kMaxPathLength; })) {
      continue;
    }
    // 112 to 136 answer to their own handler: a refused or vanished folder leaves the list,
    // any other failure only ends this folder's listing.
    try {
      ListSubfolders(folder, found, files);
    } catch (const FileSystemError& failure) {
      const bool gone = failure.kind() == FileSystemError::Kind::PathNotFound;
      if (!gone && failure.kind() != FileSystemError::Kind::PermissionDenied) {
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
      CollectLevel(found, true, files);
    }
  });

  for (const QString& entry : std::as_const(found)) {  // 152
    if (!steps.If(154, [&] { return KindOf(entry) != SystemFolders::Kind::None; })) {
      continue;
    }
    steps.Do(156, [&] { m_yield(); });
    if (steps.If(158, [&] {
          return FileSystem::IsRootFolder(entry) || KindOf(entry) != SystemFolders::Kind::System;
        })) {
      steps.Do(160, [&] { folders.append(entry); });
    }
  }
}

void FolderScanner::ListSubfolders(const QString& folder, QStringList& found, FolderFiles* files) {
  m_yield();  // 114
  if (!FileSystem::IsRootFolder(folder) && KindOf(folder) == SystemFolders::Kind::System) {
    return;  // 116
  }
  // 112 and 118: one reading of the folder serves its subfolders and, later, its files.
  const QList<FolderEntry> entries = FileSystem::ListFolder(folder);
  if (files) {
    files->insert(folder, OnlyFiles(entries));
  }
  for (const FolderEntry& entry : entries) {
    if (entry.kind != FolderEntry::Kind::Folder) continue;
    m_yield();  // 120
    const QString& name = entry.name;
    if (name == QStringLiteral(".") || name == QStringLiteral("..")) continue;
    if (name.size() >= kMaxPathLength || HasUnsafeChars(name) || name.contains(u'?')) {
      continue;  // 124 to 130
    }
    found.append(CollapseRepeatedSeparators(folder + name + u'/'));  // 132, 134
  }
}

QList<FolderEntry> FolderScanner::FilesOf(const QString& folder) {
  try {
    return OnlyFiles(FileSystem::ListFolder(folder));
  } catch (const FileSystemError& failure) {
    if (failure.kind() == FileSystemError::Kind::PathNotFound) {
      return {};
    }
    throw;
  }
}

QStringList FolderScanner::ListFolderFiles(const QString& folder, const QString& pattern) {
  QStringList names;
  for (const FolderEntry& file : FilesOf(folder)) {
    if (file.readable && FileSystem::MatchesWildcard(file.name, pattern)) names.append(file.name);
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
