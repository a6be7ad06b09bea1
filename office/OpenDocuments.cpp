/*
 * Records open documents for use from any thread, as every method holds the one mutex; ids come
 * from a counter, so the map's id order is load order.
 */
#include "office/OpenDocuments.h"

namespace tessaly {

OpenDocuments::Id OpenDocuments::Add(const QString& path) {
  std::lock_guard lock(m_mutex);
  // Ids start at 1 and are never reused, even after Clear; one path may be added under several
  // ids.
  const Id id = ++m_next;
  m_documents.emplace(id, path);
  return id;
}

void OpenDocuments::Remove(Id id) {
  std::lock_guard lock(m_mutex);
  m_documents.erase(id);
}

void OpenDocuments::Clear() {
  std::lock_guard lock(m_mutex);
  m_documents.clear();
}

bool OpenDocuments::Empty() const {
  std::lock_guard lock(m_mutex);
  return m_documents.empty();
}

bool OpenDocuments::Contains(const QString& path) const {
  std::lock_guard lock(m_mutex);
  for (const auto& [id, open] : m_documents) {
    if (open == path) return true;
  }
  return false;
}

QStringList OpenDocuments::Paths() const {
  std::lock_guard lock(m_mutex);
  QStringList paths;
  for (const auto& [id, path] : m_documents) paths << path;
  return paths;
}

QString OpenDocuments::Newest() const {
  std::lock_guard lock(m_mutex);
  return m_documents.empty() ? QString() : m_documents.rbegin()->second;
}

}  // namespace tessaly
