#pragma once

#include <QString>
#include <optional>

namespace tessaly {

/// The password tried on protected documents. Never taken from the command line, where
/// every user of the machine can read it: from the first line of the file that
/// --password-file names, else from the environment variable TESSALY_PASSWORD, which is
/// then removed so that no office started later inherits it.
class DocumentPassword {
 public:
  /// `passwordFile`: the file --password-file names, or empty when it was not given.
  /// Returns nothing when neither gives a password; returns nothing and sets `error`
  /// (which never holds the password) when the file cannot be read or holds none.
  static std::optional<QString> Find(const QString& passwordFile, QString* error);
};

}  // namespace tessaly
