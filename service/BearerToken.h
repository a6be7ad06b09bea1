#pragma once

#include <QByteArray>
#include <QString>

namespace tessaly {

/// The secret that TCP clients show as "Authorization: Bearer TOKEN". Read from a file, so
/// that it never appears on a command line, in the process list or in a log.
class BearerToken {
 public:
  /// The first line of `path`, without surrounding white space. Returns nothing and sets
  /// `error` when the file cannot be read or holds no token.
  static QByteArray Read(const QString& path, QString* error);
  /// Whether an Authorization header's value carries `token`, in a time that does not
  /// depend on where the two differ.
  static bool Matches(const QByteArray& authorization, const QByteArray& token);
};

}  // namespace tessaly
