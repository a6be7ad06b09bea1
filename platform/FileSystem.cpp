/*
 * Answers questions about files and folders with POSIX calls on paths encoded by NativePath:
 * attribute bits, kind, size, time, and a reason when a path is no readable file. ListFolder reads
 * a folder once. It uses LookedUpKind for entries whose listing leaves their kind open, and
 * returns the entries sorted by case-folded name. RemoveTree empties folders through descriptors
 * and never follows a link into another folder. MoveIntoPlace replaces an existing target only
 * after NoFileAt finds it is a file. Wildcards go through the backtracking Matches helper on
 * case-folded text.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/NativePath.h"

namespace tessaly {
namespace {

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Sorts errno into kinds: EACCES and EPERM count as no permission, and ENOENT and ENOTDIR as a
// missing path. Any other value names the folder in its text.
FileSystemError ListingError(int error, const QString& folder) {
  switch (error) {
    case EACCES:
    case EPERM:
      return FileSystemError(FileSystemError::Kind::PermissionDenied,
                             QStringLiteral("Permission denied"), ErrnoText(error));
    case ENOENT:
    case ENOTDIR:
      return FileSystemError(FileSystemError::Kind::PathNotFound, QStringLiteral("Path not found"),
                             ErrnoText(error));
    default:
      return FileSystemError(FileSystemError::Kind::Other,
                             QStringLiteral("Cannot list %1: %2").arg(folder, ErrnoText(error)),
                             ErrnoText(error));
  }
}

// What a type of file that is no regular file is called.
QString TypeName(mode_t mode) {
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  if (S_ISCHR(mode)) return QStringLiteral("a character device");
  if (S_ISBLK(mode)) return QStringLiteral("a block device");
  return QStringLiteral("a special file");
}

// NotAFile(S_IFIFO, true) gives "a link to a FIFO, not a file".
QString NotAFile(mode_t mode, bool link) {
  return (link ? QStringLiteral("a link to ") : QString()) + TypeName(mode) +
         QStringLiteral(", not a file");
}

QString CannotBeRead(int error) {
  return QStringLiteral("the file cannot be read (%1)").arg(ErrnoText(error));
}

// Why a link could not be followed.
QString BrokenLink(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("a link that leads nowhere");
    case ELOOP:
      return QStringLiteral("a link that loops");
    default:
      return QStringLiteral("a link that cannot be followed (%1)").arg(ErrnoText(error));
  }
}

// An entry of a folder as its listing tells it.
struct LookedUp {
  FolderEntry::Kind kind;
  // Empty for files and folders; it holds the reason text only for Kind::Other.
  QString notAFile;
};

// The kind of an entry whose listing did not tell it (a link, or a file system without
// types in its listing); nothing when it vanished meanwhile.
std::optional<LookedUp> LookedUpKind(int folderFd, const char* name, unsigned char type) {
  struct stat info {};
  // Without a type from the listing, lstat tells it. Only a link goes on to the following look
  // below.
  if (type == DT_UNKNOWN) {
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return LookedUp{FolderEntry::Kind::Folder, {}};
    if (S_ISREG(info.st_mode)) return LookedUp{FolderEntry::Kind::File, {}};
    if (!S_ISLNK(info.st_mode))
      return LookedUp{FolderEntry::Kind::Other, NotAFile(info.st_mode, false)};
  }
  // A link counts as what it leads to, unless that is a folder.
  if (::fstatat(folderFd, name, &info, 0) != 0) {
    return LookedUp{FolderEntry::Kind::Other, BrokenLink(errno)};
  }
  if (S_ISREG(info.st_mode)) return LookedUp{FolderEntry::Kind::File, {}};
  return LookedUp{FolderEntry::Kind::Other, NotAFile(info.st_mode, true)};
}

// Empties the folder open as `fd`, which it closes. Links are removed, never followed.
bool EmptyFolder(int fd) {
  // On success the DIR owns `fd`, and closedir below closes it. On failure it is closed here, so
  // the descriptor is never leaked.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  // Named first: removing entries while reading the folder may skip some.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // Skips "." and "..", which would otherwise be removed or recursed into.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    names.emplace_back(name);
  }
  bool emptied = true;
  for (const std::string& name : names) {
    // Flags 0 remove a file or a link itself, without following it. ENOENT means something else
    // removed the entry, which counts as done.
    if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    // unlinkat fails with EISDIR on a folder there; any other failure is noted and the rest are
    // still tried.
    if (errno != EISDIR) {
      emptied = false;
      continue;
    }
    // O_NOFOLLOW refuses a folder that was swapped for a link between the two calls.
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The call comes before `&& emptied`, so an earlier failure never skips emptying this
    // subfolder.
    emptied = sub >= 0 && EmptyFolder(sub) && emptied;
    // As above, the removal is tried even when emptying failed, and the result keeps any failure.
    emptied = ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 && emptied;
  }
  ::closedir(dir);
  return emptied;
}

// Trace of "abc" against "a*c": a matches, * records p=1 and n=1, c misses b, so it backtracks to
// n=2, where c matches. p reaches 3, the pattern's end, so it matches.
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
  // Trailing stars match nothing, so "ab" matches "ab**".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace

// An empty path has no attributes.
std::optional<quint32> FileSystem::FileAttributes(const QString& path) {
  if (path.isEmpty()) {
    return std::nullopt;
  }
  // The link itself is looked at without its trailing slash, which would make lstat follow it.
  QString bare = path;
  while (bare.size() > 1 && bare.endsWith(u'/')) {
    bare.chop(1);
  }
  // A trailing slash asks for a folder, so "x/" fails when x is a file. "/" keeps its slash and is
  // not counted as asking.
  const bool wantsFolder = bare.size() != path.size();
  const QByteArray native = NativePath::Encode(bare);

  struct stat link {};
  if (::lstat(native.constData(), &link) != 0) {
    return std::nullopt;
  }
  quint32 attributes = 0;
  struct stat target = link;
  bool resolved = true;
  if (S_ISLNK(link.st_mode)) {
    // A link is marked even when broken. Then resolved is false, and only this bit and the hidden
    // bit can be set.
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
    // Read-only is judged by the owner's write bit alone, whoever runs the program.
    if ((target.st_mode & S_IWUSR) == 0) {
      attributes |= file_attribute::kReadOnly;
    }
  }
  // For "/" the name is empty and never hidden; "." and ".." are never hidden either.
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
  // stat follows links, so a broken link counts as not there.
  return ::stat(NativePath::Encode(path).constData(), &info) == 0;
}

bool FileSystem::OpenFile(QFile& file, const QString& path, QIODevice::OpenMode mode,
                          QString* error) {
  // Any mode with WriteOnly creates or truncates the file, with 0644 masked by the umask.
  const int flags = mode.testFlag(QIODevice::WriteOnly) ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
  const int fd = ::open(NativePath::Encode(path).constData(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // On success the QFile owns fd and closes it; on failure it is closed here.
  if (file.open(fd, mode, QFileDevice::AutoCloseHandle)) return true;
  if (error) *error = file.errorString();
  ::close(fd);
  return false;
}

bool FileSystem::RemoveFile(const QString& path) {
  return ::unlink(NativePath::Encode(path).constData()) == 0;
}

bool FileSystem::IsExistingFile(const QString& path) {
  if (path.isEmpty()) {
    return false;
  }
  const QByteArray native = NativePath::Encode(path);
  struct stat info {};
  // Follows links, and also requires read permission as access reports it.
  return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(native.constData(), R_OK) == 0;
}

// Returns an empty string when the path is a regular file that opens for reading; otherwise a
// reason to show.
QString FileSystem::WhyNoFileToRead(const QString& path) {
  const QString missing = QStringLiteral("no such file or folder");
  if (path.isEmpty()) return missing;
  const QByteArray native = NativePath::Encode(path);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? missing : CannotBeRead(errno);
  }
  if (S_ISLNK(info.st_mode)) {
    if (::stat(native.constData(), &info) != 0) return BrokenLink(errno);
    if (!S_ISREG(info.st_mode)) return NotAFile(info.st_mode, true);
  } else if (!S_ISREG(info.st_mode)) {
    return NotAFile(info.st_mode, false);
  }
  // Swapped for a pipe or a device since the look, it is opened without waiting or
  // becoming a terminal, and told by the open file's own type.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return missing;
    // open reports ENXIO for a socket, so that case is described as one.
    return errno == ENXIO ? NotAFile(S_IFSOCK, false) : CannotBeRead(errno);
  }
  struct stat opened {};
  const bool looked = ::fstat(fd, &opened) == 0;
  // Saved before close, which may change errno.
  const int error = errno;
  ::close(fd);
  if (!looked) return CannotBeRead(error);
  return S_ISREG(opened.st_mode) ? QString() : NotAFile(opened.st_mode, false);
}

// Empty for no entry, for a file, for a link to a file and for a broken link. Otherwise it names
// what stands there, e.g. "a link to a folder".
QString FileSystem::NoFileAt(const QString& path) {
  if (path.isEmpty()) return {};
  const QByteArray native = NativePath::Encode(path);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0 || S_ISREG(info.st_mode)) return {};
  if (!S_ISLNK(info.st_mode)) return TypeName(info.st_mode);
  if (::stat(native.constData(), &info) != 0 || S_ISREG(info.st_mode)) return {};
  return QStringLiteral("a link to ") + TypeName(info.st_mode);
}

bool FileSystem::IsSocket(const QString& path) {
  struct stat info {};
  return !path.isEmpty() && ::stat(NativePath::Encode(path).constData(), &info) == 0 &&
         S_ISSOCK(info.st_mode);
}

bool FileSystem::IsRootFolder(const QString& path) {
  // True for "/" and for runs of slashes such as "//".
  return !path.isEmpty() &&
         std::all_of(path.begin(), path.end(), [](QChar c) { return c == u'/'; });
}

QList<FolderEntry> FileSystem::ListFolder(const QString& folder) {
  DIR* dir = ::opendir(NativePath::Encode(folder).constData());
  if (dir == nullptr) {
    throw ListingError(errno, folder);
  }
  QList<FolderEntry> entries;
  const int fd = ::dirfd(dir);
  for (;;) {
    // Cleared so that a null from readdir tells the end of the folder apart from an error.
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
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
      continue;
    }
    std::optional<LookedUp> kind;
    switch (entry->d_type) {
      case DT_DIR:
        kind = LookedUp{FolderEntry::Kind::Folder, {}};
        break;
      case DT_REG:
        kind = LookedUp{FolderEntry::Kind::File, {}};
        break;
      case DT_LNK:
      case DT_UNKNOWN:
        kind = LookedUpKind(fd, name, entry->d_type);
        break;
      default:
        // DTTOIF turns the listing's type into mode bits, so DT_FIFO gives "a FIFO, not a file".
        kind = LookedUp{FolderEntry::Kind::Other, NotAFile(DTTOIF(entry->d_type), false)};
        break;
    }
    // An entry that vanished after it was listed is left out.
    if (!kind) {
      continue;
    }
    // Only files are checked; faccessat follows a link to its target.
    const bool readable =
        kind->kind == FolderEntry::Kind::File && ::faccessat(fd, name, R_OK, 0) == 0;
    entries.append({NativePath::Decode(name), kind->kind, readable, kind->notAFile});
  }
  // Folded once per name rather than at every comparison; ties in letter case still need
  // a fixed order.
  QList<std::pair<QString, qsizetype>> keys;
  keys.reserve(entries.size());
  for (qsizetype i = 0; i < entries.size(); ++i) {
    keys.append({entries[i].name.toCaseFolded(), i});
  }
  std::sort(keys.begin(), keys.end(), [&entries](const auto& a, const auto& b) {
    const int folded = QString::compare(a.first, b.first);
    // Case-folded names decide first, and equal ones fall back to code-unit order, so "Readme"
    // comes before "readme".
    return folded != 0 ? folded < 0 : entries[a.second].name < entries[b.second].name;
  });
  QList<FolderEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : std::as_const(keys)) {
    // Each index appears once in keys, so moving out of entries never reads a moved-from element.
    sorted.append(std::move(entries[key.second]));
  }
  return sorted;
}

QString FileSystem::CanonicalPath(const QString& path) {
  if (path.isEmpty()) return {};
  // realpath allocates the result, which is freed below. A missing path gives an empty string.
  char* resolved = ::realpath(NativePath::Encode(path).constData(), nullptr);
  if (resolved == nullptr) return {};
  const QString canonical = NativePath::Decode(resolved);
  std::free(resolved);
  return canonical;
}

std::optional<qint64> FileSystem::FileSize(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::stat(NativePath::Encode(path).constData(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return static_cast<qint64>(info.st_size);
}

std::optional<QDateTime> FileSystem::LastModified(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::stat(NativePath::Encode(path).constData(), &info) != 0) {
    return std::nullopt;
  }
  // Nanoseconds are cut down to milliseconds, so 1.9999 s becomes 1999 ms.
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(info.st_mtim.tv_sec) * 1000 +
                                        info.st_mtim.tv_nsec / 1'000'000);
}

bool FileSystem::MakeFolders(const QString& folder) {
  const QByteArray native = NativePath::Encode(folder);
  struct stat info {};
  // Mostly the folder is there already (every page of a batch asks): one call, not one a level.
  if (!native.isEmpty() && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return true;
  }
  // Starting the search at 1 skips a leading root slash. For "/a/b/c" this makes "/a" and "/a/b"
  // before the last mkdir. Errors such as EEXIST are ignored, and only the final stat decides.
  for (qsizetype end = native.indexOf('/', 1); end >= 0; end = native.indexOf('/', end + 1)) {
    ::mkdir(native.left(end).constData(), 0777);
  }
  ::mkdir(native.constData(), 0777);
  return !native.isEmpty() && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileSystem::Rename(const QString& from, const QString& to) {
  return ::rename(NativePath::Encode(from).constData(), NativePath::Encode(to).constData()) == 0;
}

bool FileSystem::MoveIntoPlace(const QString& from, const QString& to, QString* error) {
  const QByteArray source = NativePath::Encode(from);
  const QByteArray target = NativePath::Encode(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
      0)
    return true;
  // Taken: replaced only when it is a file. A file system that cannot promise a free name
  // (EINVAL) has only the look.
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
    if (error) *error = ErrnoText(errno);
    return false;
  }
  const QString there = NoFileAt(to);
  if (!there.isEmpty()) {
    if (error) *error = QStringLiteral("it is %1, not a file, and is never replaced").arg(there);
    return false;
  }
  // A plain rename replaces the file that NoFileAt allowed, in one step.
  if (::rename(source.constData(), target.constData()) == 0) return true;
  if (error) *error = ErrnoText(errno);
  return false;
}

bool FileSystem::RemoveTree(const QString& folder) {
  QByteArray native = NativePath::Encode(folder);
  while (native.size() > 1 && native.endsWith('/')) native.chop(1);
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A missing folder counts as removed. A link there fails to open and is left in place.
  if (fd < 0) return errno == ENOENT;
  const bool emptied = EmptyFolder(fd);
  // rmdir is tried even when emptying failed, and success needs both.
  return ::rmdir(native.constData()) == 0 && emptied;
}

bool FileSystem::CanWriteInto(const QString& folder, QString* error) {
  // mkostemp replaces the XXXXXX, so the probe name is unique and starts with a dot.
  QByteArray probe = NativePath::Encode(folder) + "/.tessaly-probe-XXXXXX";
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = ErrnoText(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.constData());
  return true;
}

bool FileSystem::MatchesWildcard(const QString& name, const QString& pattern) {
  // "*.*" counts as "*", so names without a dot, such as README, match it too.
  const QString effective = pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern;
  // Compared as UCS-4 code points, so '?' stands for one whole character even outside the basic
  // plane.
  return Matches(name.toCaseFolded().toUcs4(), effective.toCaseFolded().toUcs4());
}

bool FileSystem::MatchesAnyWildcard(const QString& name, const QStringList& patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&name](const QString& pattern) { return MatchesWildcard(name, pattern); });
}

bool FileSystem::IsHiddenArchive(const QString& path, const QString& name) {
  // Only a hidden name (one beginning with ".") can carry the value, so only those cost a
  // look at the file.
  constexpr quint32 kHiddenArchive = file_attribute::kArchive | file_attribute::kHidden;
  // A missing path gives 0. Equality is exact: a link, a folder or a read-only file adds or lacks
  // a bit and is refused.
  return name.startsWith(u'.') && FileAttributes(path).value_or(0) == kHiddenArchive;
}

}  // namespace tessaly
