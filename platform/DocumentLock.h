#pragma once

#include <QString>

namespace tessaly {

/// The lock file an office keeps beside a document it has open for editing,
/// ".~lock.NAME#", which names the profile of that office.
class DocumentLock {
 public:
  static QString PathFor(const QString& documentPath);
  /// The profile folder of the office that locked the document; empty when there is no
  /// lock file or it cannot be read.
  static QString OwnerProfile(const QString& documentPath);
  /// Removes the lock when `profileDir` wrote it; tells whether it did.
  static bool RemoveIfOwnedBy(const QString& documentPath, const QString& profileDir);
};

}  // namespace tessaly
