#pragma once

#include <QString>

#include "platform/PathText.h"

namespace tessaly {

/// Which output-folder option button is selected when an output path is derived.
enum class OutputChoice { ChosenFolder, SourceFolder, Neither };

/// The output path of one source file: its file name with the extension replaced by "html"
/// (or ".html" appended when the name has none; the dots that open a name start no
/// extension), placed in the folder `folderText`
/// (ChosenFolder) or in the source's own folder (SourceFolder, Neither), written with "/"
/// separators.
QString DeriveOutputPath(const QString& source, OutputChoice choice, const QString& folderText,
                         const PathRules& rules = kLinuxPathRules);

/// The pieces of DeriveOutputPath, for callers that report failures step by step.
/// The source path with its file name's extension cut after the last "." (a "." is
/// appended to a file name without an extension).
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
