#pragma once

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

  FileSystemError(Kind kind, const QString& description)
      : std::runtime_error(description.toStdString()), m_kind(kind) {}

  Kind kind() const { return m_kind; }
  QString Description() const { return QString::fromUtf8(what()); }

 private:
  Kind m_kind;
};

/// File-system queries with "/" paths. The tests answer false on any failure and never throw;
/// the listings throw FileSystemError.
class FileSystem {
 public:
  /// True when the attributes of `path` can be read and include the directory bit.
  static bool IsFolder(const QString& path);

  /// True when the last-modified time of `path` can be read (files and folders alike;
  /// a symbolic link whose target is missing answers false).
  static bool PathExists(const QString& path);

  /// True when `path` names something other than a folder that can be opened for reading.
  static bool IsExistingFile(const QString& path);

  /// The attribute word of `path`, or nothing when it cannot be read: read-only 1 (the owner
  /// may not write), hidden 2 (the name starts with "."), directory 16, archive 32 (every
  /// regular file), reparse point 1024 (a symbolic link, which otherwise reports its target).
  /// A trailing "/" asks for a folder: a path that is then no folder has no attributes.
  static std::optional<quint32> FileAttributes(const QString& path);

  /// True only for the file-system root ("/", however many slashes).
  static bool IsRootFolder(const QString& path);

  /// Names of the immediate subfolders of `folder`, hidden ones included, in case-insensitive
  /// name order. Symbolic links to folders are left out, so a walk cannot run in circles.
  static QStringList ListSubfolders(const QString& folder);

  /// Names of the entries of `folder` that are not folders (hidden ones and symbolic links
  /// included) and match the wildcard `pattern`, in case-insensitive name order.
  static QStringList ListFiles(const QString& folder, const QString& pattern);

  /// Wildcard match: "*" any run of characters, "?" exactly one, letter case ignored;
  /// "*.*" matches every name, with or without a dot.
  static bool MatchesWildcard(const QString& name, const QString& pattern);
};

}  // namespace tessaly
