/*
 * Splits paths by their last separator and tidies runs of separators, as text only.
 * CollapseRepeatedSeparators takes the leading run off itself and leaves the rest to
 * ReduceDoubledSeparators.
 */
#include "platform/PathText.h"

namespace tessaly {

QString ReduceDoubledSeparators(QString text, QChar separator) {
  // QString::replace scans left to right over non-overlapping matches.
  return text.replace(QString(2, separator), QString(separator));
}

QString FileNameOf(const QString& path, const PathRules& rules) {
  return path.mid(path.lastIndexOf(rules.separator) + 1);
}

QString FolderOf(const QString& path, const PathRules& rules) {
  return path.left(path.lastIndexOf(rules.separator) + 1);
}

QString CollapseRepeatedSeparators(const QString& path, const PathRules& rules) {
  if (!path.startsWith(rules.separator)) {
    return ReduceDoubledSeparators(path, rules.separator);
  }
  qsizetype k = 1;
  while (k < path.size() && path[k] == rules.separator) {
    ++k;
  }
  // "///a////b" under Linux rules: k stops at 3, "a////b" becomes "a//b", and the result is
  // "/a//b".
  const QString prefix(rules.networkPrefix ? 2 : 1, rules.separator);
  return prefix + ReduceDoubledSeparators(path.mid(k), rules.separator);
}

}  // namespace tessaly
