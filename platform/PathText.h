#pragma once

#include <QChar>
#include <QString>

namespace tessaly {

/// How paths are written: the separator, and whether a leading run of separators
/// opens a network path (kept as exactly two) or is read as one.
struct PathRules {
  QChar separator;
  bool networkPrefix;
};

inline constexpr PathRules kWindowsPathRules{u'\\', true};
inline constexpr PathRules kLinuxPathRules{u'/', false};

/// Every doubled separator reduced to one, in one left-to-right pass.
QString ReduceDoubledSeparators(QString text, QChar separator);

/// The part of `path` after its last separator; the whole `path` when it has none.
QString FileNameOf(const QString& path, const PathRules& rules = kLinuxPathRules);

/// The start of `path` up to and including its last separator; empty when it has none.
QString FolderOf(const QString& path, const PathRules& rules = kLinuxPathRules);

/// Reduces doubled separators in one left-to-right pass (three become two, four become two).
/// A leading run of separators becomes exactly two under network-path rules, one otherwise.
QString CollapseRepeatedSeparators(const QString& path, const PathRules& rules = kLinuxPathRules);

}  // namespace tessaly
