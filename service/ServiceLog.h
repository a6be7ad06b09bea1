#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <mutex>

namespace tessaly {

/// What the service tells: lines on standard error (the journal, under systemd) and, with
/// --log, appended with a time stamp to a file. As text, or as one JSON object a line for
/// log collectors. Safe from every thread. Never given a token or a password.
class ServiceLog {
 public:
  enum class Format { Text, Json };

  void SetFormat(Format format) { m_format = format; }
  /// Opens `path` for appending. Returns false and sets `error` when it cannot be written.
  bool Open(const QString& path, QString* error);
  /// A line; `requestId` names the request it is about, when it is about one.
  void Write(const QString& line, const QByteArray& requestId = {});

 private:
  std::mutex m_mutex;
  QFile m_file;
  Format m_format = Format::Text;
};

}  // namespace tessaly
