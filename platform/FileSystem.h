#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace tessaly {

/// Attribute bits as the job-list rules know them. Linux has no system bit, so
/// kSystem never occurs in a value that FileSystem::FileAttributes returns.
namespace file_attribute {
inline constexpr quint32 kReadOnly = 1;
inline constexpr quint32 kHidden = 2;
inline constexpr quint32 kSystem = 4;
inline constexpr quint32 kDirectory = 16;
inline constexpr quint32 kArchive = 32;
inline constexpr quint32 kReparsePoint = 1024;
}  // namespace file_attribute

/// Raised when a folder cannot be listed. what() holds UTF-8 text a user can read.
class FileSystemError : public std::runtime_error {
 public:
  enum class Kind { PermissionDenied, PathNotFound, Other };

  FileSystemError(Kind kind, const QString& description, const QString& reason = {})
      : std::runtime_error(description.toStdString()), m_kind(kind), m_reason(reason) {}

  Kind kind() const { return m_kind; }
  QString Description() const { return QString::fromUtf8(what()); }
  /// The system's own words for the failure, without the path ("Permission denied").
  QString Reason() const { return m_reason.isEmpty() ? Description() : m_reason; }

 private:
  Kind m_kind;
  QString m_reason;
};

/// One entry of a folder, as the folder's listing tells it.
struct FolderEntry {
  enum class Kind {
    Folder,  // a folder itself; a link to a folder is Other, so a walk cannot run in circles
    File,    // a regular file, or a link to one
    Other,   // pipes, devices, sockets, links to folders, dangling links
  };
  QString name;
  Kind kind = Kind::Other;
  /// Files only: this program may open it for reading (asked without opening it).
  bool readable = false;
  /// Other entries only: why it is no file, as FileSystem::WhyNoFileToRead says it ("a FIFO,
  /// not a file", "a link that leads nowhere").
  QString notAFile;
};

/// File-system queries with "/" paths, which keep the bytes of names that are no UTF-8
/// (platform/NativePath). The tests answer false on any failure and never throw; the
/// listings throw FileSystemError.
class FileSystem {
 public:
  /// True when the attributes of `path` can be read and include the directory bit.
  static bool IsFolder(const QString& path);

  /// True when the last-modified time of `path` can be read (files and folders alike;
  /// a symbolic link whose target is missing answers false).
  static bool PathExists(const QString& path);

  /// True when `path` names a regular file, or a link to one, that this program may open
  /// for reading. Nothing is opened, and a pipe or a device is never a file here: opening a
  /// pipe's reading end would release, then break, a program waiting to write into it.
  static bool IsExistingFile(const QString& path);

  /// Why `path` is no regular file (nor a link to one) that this program can read, in words
  /// that follow the path and a colon: "no such file or folder", "a FIFO, not a file", "a
  /// link to a character device, not a file", "a link that leads nowhere", "a link that
  /// loops", "the file cannot be read (Permission denied)". Empty when it is one. Nothing
  /// waits: what is no regular file is told by its type and never opened (opening a pipe
  /// waits for a writer, a device may act on it), and a regular file is opened without
  /// waiting, its type asked again of the open file in case it was swapped meanwhile.
  static QString WhyNoFileToRead(const QString& path);

  /// What stands at `path` when that is neither a regular file, nor a link to one, nor
  /// nothing (a missing name, a link that leads nowhere): "a folder", "a FIFO", "a socket",
  /// "a character device", "a block device", or "a link to" one of them. Empty otherwise.
  /// Results never replace such a thing.
  static QString NoFileAt(const QString& path);

  /// True when `path` names a socket, or a link to one.
  static bool IsSocket(const QString& path);

  /// Opens `file` on the file at `path`, every byte of its name kept (QFile's own open
  /// would replace the bytes that are no UTF-8): ReadOnly reads it, WriteOnly creates or
  /// empties it. False, with the system's reason in `error`, when that cannot be.
  static bool OpenFile(QFile& file, const QString& path, QIODevice::OpenMode mode,
                       QString* error = nullptr);

  /// Removes the file (or link) at `path`, every byte of its name kept.
  static bool RemoveFile(const QString& path);

  /// The attribute word of `path`, or nothing when it cannot be read: read-only 1 (the owner
  /// may not write), hidden 2 (the name starts with "."), directory 16, archive 32 (every
  /// regular file), reparse point 1024 (a symbolic link, which otherwise reports its target).
  /// A trailing "/" asks for a folder: a path that is then no folder has no attributes.
  static std::optional<quint32> FileAttributes(const QString& path);
  /// Whether the file `path`, named `name`, is one the system keeps for itself (its
  /// attributes are exactly hidden and archive): a folder walk passes over it.
  static bool IsHiddenArchive(const QString& path, const QString& name);

  /// True only for the file-system root ("/", however many slashes).
  static bool IsRootFolder(const QString& path);

  /// Every entry of `folder` (with or without a trailing "/") but "." and "..", hidden ones
  /// included, in case-insensitive name order. The folder is read once; the kinds come from
  /// the listing itself, so only links and file systems that do not tell the kind cost a
  /// look at the entry, and a file's readability one question more.
  static QList<FolderEntry> ListFolder(const QString& folder);

  /// The path of `path` with every link resolved, "." and ".." gone; "" when it cannot be
  /// resolved.
  static QString CanonicalPath(const QString& path);

  /// The size of the regular file (or link to one) `path`; nothing for anything else.
  static std::optional<qint64> FileSize(const QString& path);

  /// When `path` (or what a link there leads to) was last changed; nothing when it cannot
  /// be told.
  static std::optional<QDateTime> LastModified(const QString& path);

  /// Makes `folder` and the folders above it that are missing. True when it is a folder
  /// in the end.
  static bool MakeFolders(const QString& folder);

  /// Renames `from` to `to`, replacing a file there; false when the system refuses.
  static bool Rename(const QString& from, const QString& to);

  /// Moves the file `from` to `to` in the same file system, as a result is put in place: to a
  /// free name without replacing what another process may have put there meanwhile, over a
  /// regular file (or a link to one, or one that leads nowhere) by replacing it, and never
  /// over anything else (NoFileAt: a device, a FIFO, a socket, a folder), whose type is
  /// looked at the moment of the move. False, with the reason in `error`, when not moved.
  static bool MoveIntoPlace(const QString& from, const QString& to, QString* error = nullptr);

  /// Removes `folder` and everything in it. Links are removed, never followed, so nothing
  /// outside `folder` is touched. False when something stays.
  static bool RemoveTree(const QString& folder);

  /// Whether a file can be made in `folder`: one is made and removed again. When not,
  /// `error` says why.
  static bool CanWriteInto(const QString& folder, QString* error);

  /// Wildcard match: "*" any run of characters, "?" exactly one, letter case ignored;
  /// "*.*" matches every name, with or without a dot.
  static bool MatchesWildcard(const QString& name, const QString& pattern);
  /// Whether `name` matches any of `patterns`.
  static bool MatchesAnyWildcard(const QString& name, const QStringList& patterns);
};

}  // namespace tessaly
