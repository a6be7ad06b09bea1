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

/// Which output-folder option button is selected when an output path is derived.
enum class OutputChoice { Option1, Option2, Neither };

/// The part of `path` after its last separator; the whole `path` when it has none.
QString FileNameOf(const QString& path, const PathRules& rules = kLinuxPathRules);

/// The start of `path` up to and including its last separator; empty when it has none.
QString FolderOf(const QString& path, const PathRules& rules = kLinuxPathRules);

/// Reduces doubled separators in one left-to-right pass (three become two, four become two).
/// A leading run of separators becomes exactly two under network-path rules, one otherwise.
QString CollapseBackslashes(const QString& path, const PathRules& rules = kLinuxPathRules);

/// The output path of one source file: its file name with the extension replaced by "html"
/// (or ".html" appended when the name has no "."), placed in the folder `folderText`
/// (Option1) or in the source's own folder (Option2, Neither), written with "/" separators.
QString DeriveOutputPath(const QString& source, OutputChoice choice, const QString& folderText,
                         const PathRules& rules = kLinuxPathRules);

/// The pieces of DeriveOutputPath, for callers that report failures step by step.
/// The source path with its file name's extension cut after the last "." (a "." is
/// appended to a file name without one).
QString OutputBaseOf(const QString& source, const PathRules& rules = kLinuxPathRules);
/// The output base's file name placed in `folder`, doubled separators collapsed.
QString OutputInFolder(const QString& folder, const QString& outputBase,
                       const PathRules& rules = kLinuxPathRules);
/// Separators turned into "/" and "html" appended.
QString WithHtmlExtension(const QString& working, const PathRules& rules = kLinuxPathRules);
/// Every "//" reduced to "/" in one left-to-right pass.
QString ReduceDoubleSlashes(const QString& path);

/// A percent-encoded "file:" URL for a local path, as the office expects for loading and
/// saving. A relative path is taken from the current folder; an empty path gives "".
QString FileUrlFromPath(const QString& path);

}  // namespace tessaly
