#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <mutex>

namespace tessaly {

/// The documents open in an office of ours, each under an id of its own: an entry lives
/// from the load until the document is closed or its last handle is released, so a failed
/// close cannot leave an entry behind, and a new handle can never match an old entry.
class OpenDocuments {
 public:
  using Id = std::uint64_t;

  /// Records a document loaded from `path` (empty when not a local file).
  Id Add(const QString& path);
  void Remove(Id id);
  void Clear();
  bool Empty() const;
  bool Contains(const QString& path) const;
  /// The paths of all open documents, oldest first.
  QStringList Paths() const;
  /// The path of the newest open document; empty when none is open.
  QString Newest() const;

 private:
  mutable std::mutex m_mutex;
  Id m_next = 0;
  std::map<Id, QString> m_documents;
};

}  // namespace tessaly
