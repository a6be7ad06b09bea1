#pragma once

#include <QFile>
#include <QString>

namespace tessaly {

/// The --log file: lines appended with a time stamp ("2026-12-13T01:02:03.456+00:00 line"),
/// each written through at once, so a killed run still leaves what it did.
class RunLog {
 public:
  /// Opens `path` for appending, making it when it is not there. Returns false and sets
  /// `error` when it cannot be written.
  bool Open(const QString& path, QString* error);
  bool IsOpen() const { return m_file.isOpen(); }
  /// Appends `line` when the log is open.
  void Write(const QString& line);

 private:
  QFile m_file;
};

}  // namespace tessaly
