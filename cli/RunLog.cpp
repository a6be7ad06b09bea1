/*
 * Appends time-stamped lines to a log file; Write does nothing until Open has succeeded.
 */
#include "cli/RunLog.h"

#include <QDateTime>

namespace tessaly {

bool RunLog::Open(const QString& path, QString* error) {
  m_file.setFileName(path);
  if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    *error = QStringLiteral("cannot write the log %1: %2").arg(path, m_file.errorString());
    return false;
  }
  return true;
}

void RunLog::Write(const QString& line) {
  if (!m_file.isOpen()) return;
  // The stamp is in ISO form with milliseconds and the local offset from UTC.
  const QString stamp = QDateTime::currentDateTime()
                            .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                            .toString(Qt::ISODateWithMs);
  m_file.write((stamp + u' ' + line + u'\n').toUtf8());
  // Each line is flushed at once, so a run that is killed keeps every line already written.
  m_file.flush();
}

}  // namespace tessaly
