/*
 * Keeps one private root folder, made by Open, and makes a folder per request inside it with Make;
 * Remove deletes one request's folder and RemoveAll the root with everything in it. Make returns
 * an empty string until Open has succeeded and after RemoveAll.
 */
#include "service/RequestFolders.h"

#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace tessaly {

RequestFolders::~RequestFolders() { RemoveAll(); }

bool RequestFolders::Open(QString* error, const QString& parent) {
  // An empty parent means TMPDIR, and an empty or unset TMPDIR means /tmp.
  QString base = parent.isEmpty() ? qEnvironmentVariable("TMPDIR") : parent;
  if (base.isEmpty()) base = QStringLiteral("/tmp");
  // mkdtemp makes the folder 0700 whatever the umask: no other user may look in.
  QByteArray pattern = QFile::encodeName(base + QStringLiteral("/tessaly-serve-XXXXXX"));
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = QStringLiteral("cannot make a private folder in %1: %2")
                 .arg(base, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  std::lock_guard lock(m_mutex);
  m_root = QFile::decodeName(pattern);
  return true;
}

QString RequestFolders::Make() {
  std::lock_guard lock(m_mutex);
  if (m_root.isEmpty()) return {};
  QByteArray pattern = QFile::encodeName(m_root + QStringLiteral("/request-XXXXXX"));
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return QFile::decodeName(pattern);
}

void RequestFolders::Remove(const QString& folder) {
  // The empty check matters: a QDir of an empty path is the current folder.
  if (!folder.isEmpty()) QDir(folder).removeRecursively();
}

void RequestFolders::RemoveAll() {
  std::lock_guard lock(m_mutex);
  if (m_root.isEmpty()) return;
  QDir(m_root).removeRecursively();
  // Clearing the root makes later Make calls return empty and the destructor's call do nothing.
  m_root.clear();
}

}  // namespace tessaly
