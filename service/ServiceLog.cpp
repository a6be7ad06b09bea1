#include "service/ServiceLog.h"

#include <QDateTime>
#include <cstdio>

namespace tessaly {

bool ServiceLog::Open(const QString& path, QString* error) {
  m_file.setFileName(path);
  if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    *error = QStringLiteral("cannot write the log %1: %2").arg(path, m_file.errorString());
    return false;
  }
  return true;
}

void ServiceLog::Write(const QString& line) {
  std::lock_guard lock(m_mutex);
  std::fputs((QStringLiteral("tessaly serve: ") + line + u'\n').toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
  if (!m_file.isOpen()) return;
  const QDateTime now = QDateTime::currentDateTime();
  m_file.write(
      (now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs) + u' ' + line + u'\n')
          .toUtf8());
  m_file.flush();
}

}  // namespace tessaly
