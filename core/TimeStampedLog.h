#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <mutex>

namespace tessaly {

/// A command's --log: lines appended with a time stamp ("2026-12-13T01:02:03.456+00:00
/// line"), each written through at once, so a killed run still leaves what it did. As
/// text, or as one JSON object a line for log collectors; each line can also go to standard
/// error (the journal, under systemd). Lines are made printable first: they name files and
/// addresses others chose. Safe from every thread. Never given a token or a password.
class TimeStampedLog {
 public:
  enum class Format { Text, Json };

  /// `echo` non-empty: every line also goes to standard error after it ("tessaly serve: ").
  explicit TimeStampedLog(QString echo = {}) : m_echo(std::move(echo)) {}

  void SetFormat(Format format) { m_format = format; }
  /// Opens `path` for appending, making it when it is not there. Returns false and sets
  /// `error` when it cannot be written.
  bool Open(const QString& path, QString* error);
  bool IsOpen() const { return m_file.isOpen(); }
  /// A line; `requestId` names the request it is about, when it is about one.
  void Write(const QString& line, const QByteArray& requestId = {});

 private:
  const QString m_echo;
  std::mutex m_mutex;
  QFile m_file;
  Format m_format = Format::Text;
};

}  // namespace tessaly
