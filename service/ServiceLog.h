#pragma once

#include <QFile>
#include <QString>
#include <mutex>

namespace tessaly {

/// What the service tells: lines on standard error (the journal, under systemd) and, with
/// --log, appended with a time stamp to a file. Safe from every thread. Never given a
/// token or a password.
class ServiceLog {
 public:
  /// Opens `path` for appending. Returns false and sets `error` when it cannot be written.
  bool Open(const QString& path, QString* error);
  void Write(const QString& line);

 private:
  std::mutex m_mutex;
  QFile m_file;
};

}  // namespace tessaly
