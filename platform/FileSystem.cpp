#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessaly {
namespace {

enum class EntryKind { Folder, FolderLink, Other };

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

FileSystemError ListingError(int error, const QString& folder) {
  switch (error) {
    case EACCES:
    case EPERM:
      return FileSystemError(FileSystemError::Kind::PermissionDenied,
                             QStringLiteral("Permission denied"));
    case ENOENT:
    case ENOTDIR:
      return FileSystemError(FileSystemError::Kind::PathNotFound, QStringLiteral("Path not found"));
    default:
      return FileSystemError(FileSystemError::Kind::Other,
                             QStringLiteral("Cannot list %1: %2").arg(folder, ErrnoText(error)));
  }
}

// What an entry is; nothing when it vanished while the folder was read.
std::optional<EntryKind> KindOf(int folderFd, const dirent& entry) {
  if (entry.d_type == DT_DIR) {
    return EntryKind::Folder;
  }
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
    return EntryKind::Other;
  }
  struct stat info {};
  if (::fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    return EntryKind::Folder;
  }
  if (S_ISLNK(info.st_mode)) {
    struct stat target {};
    if (::fstatat(folderFd, entry.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)) {
      return EntryKind::FolderLink;
    }
  }
  return EntryKind::Other;
}

// Reads `folder` once and keeps the names whose kind `keep` accepts, in case-insensitive order.
template <typename Keep>
QStringList ListEntries(const QString& folder, Keep keep) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir == nullptr) {
    throw ListingError(errno, folder);
  }
  QStringList names;
  const int fd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int error = errno;
      ::closedir(dir);
      if (error != 0) {
        throw ListingError(error, folder);
      }
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    const auto kind = KindOf(fd, *entry);
    const QString name = QFile::decodeName(entry->d_name);
    if (kind && keep(*kind, name)) {
      names.append(name);
    }
  }
  // Ties in letter case still need a fixed order.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

bool Matches(const QList<uint>& name, const QList<uint>& pattern) {
  // Greedy match with one backtrack point: the last "*" seen.
  qsizetype n = 0;
  qsizetype p = 0;
  qsizetype starP = -1;
  qsizetype starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP >= 0) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace

std::optional<quint32> FileSystem::FileAttributes(const QString& path) {
  if (path.isEmpty()) {
    return std::nullopt;
  }
  // The link itself is looked at without its trailing slash, which would make lstat follow it.
  QString bare = path;
  while (bare.size() > 1 && bare.endsWith(u'/')) {
    bare.chop(1);
  }
  const bool wantsFolder = bare.size() != path.size();
  const QByteArray native = QFile::encodeName(bare);

  struct stat link {};
  if (::lstat(native.constData(), &link) != 0) {
    return std::nullopt;
  }
  quint32 attributes = 0;
  struct stat target = link;
  bool resolved = true;
  if (S_ISLNK(link.st_mode)) {
    attributes |= file_attribute::kReparsePoint;
    resolved = ::stat(native.constData(), &target) == 0;
  }
  if (wantsFolder && !(resolved && S_ISDIR(target.st_mode))) {
    return std::nullopt;
  }
  if (resolved) {
    if (S_ISDIR(target.st_mode)) {
      attributes |= file_attribute::kDirectory;
    } else if (S_ISREG(target.st_mode)) {
      attributes |= file_attribute::kArchive;
    }
    if ((target.st_mode & S_IWUSR) == 0) {
      attributes |= file_attribute::kReadOnly;
    }
  }
  const QString name = bare.mid(bare.lastIndexOf(u'/') + 1);
  if (name.startsWith(u'.') && name != QStringLiteral(".") && name != QStringLiteral("..")) {
    attributes |= file_attribute::kHidden;
  }
  return attributes;
}

bool FileSystem::IsFolder(const QString& path) {
  const auto attributes = FileAttributes(path);
  return attributes && (*attributes & file_attribute::kDirectory) != 0;
}

bool FileSystem::PathExists(const QString& path) {
  if (path.isEmpty()) {
    return false;
  }
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

bool FileSystem::IsExistingFile(const QString& path) {
  if (path.isEmpty()) {
    return false;
  }
  // Non-blocking, so that a named pipe without a writer does not hang the caller.
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  const bool isFile = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  ::close(fd);
  return isFile;
}

bool FileSystem::IsRootFolder(const QString& path) {
  return !path.isEmpty() &&
         std::all_of(path.begin(), path.end(), [](QChar c) { return c == u'/'; });
}

QStringList FileSystem::ListSubfolders(const QString& folder) {
  return ListEntries(folder,
                     [](EntryKind kind, const QString&) { return kind == EntryKind::Folder; });
}

QStringList FileSystem::ListFiles(const QString& folder, const QString& pattern) {
  return ListEntries(folder, [&pattern](EntryKind kind, const QString& name) {
    return kind == EntryKind::Other && MatchesWildcard(name, pattern);
  });
}

bool FileSystem::MatchesWildcard(const QString& name, const QString& pattern) {
  const QString effective = pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern;
  return Matches(name.toCaseFolded().toUcs4(), effective.toCaseFolded().toUcs4());
}

}  // namespace tessaly
