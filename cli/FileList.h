#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "conversion/batch/BatchRequest.h"

namespace tessaly {

/// The paths of a --files-from list: one a line, or separated by NUL characters (as
/// `find -print0` writes them). Empty entries are left out; a line may end in "\r\n".
class FileList {
 public:
  using Entry = ListedPath;

  /// Reads the list from `listPath`, or from standard input for "-". Returns nothing and
  /// sets `error` when it cannot be read, or when `stopped` answers true while the list is
  /// awaited (a pipe or a terminal may keep the reader waiting for ever).
  static std::optional<QList<Entry>> Read(const QString& listPath, bool nulSeparated,
                                          QString* error,
                                          const std::function<bool()>& stopped = {});
  /// The entries of a list's text.
  static QList<Entry> Parse(const QByteArray& text, bool nulSeparated);
};

}  // namespace tessaly
