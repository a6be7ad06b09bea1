#include "service/ServiceLog.h"

#include <QDateTime>
#include <cstdio>

#include "core/PrintableText.h"

namespace tessaly {

bool ServiceLog::Open(const QString& path, QString* error) {
  m_file.setFileName(path);
  if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    *error = QStringLiteral("cannot write the log %1: %2").arg(path, m_file.errorString());
    return false;
  }
  return true;
}

void ServiceLog::Write(const QString& given) {
  // Lines name files and addresses clients chose: a line break or a byte that is no UTF-8
  // in one is shown as an escape.
  const QString line = PrintableText(given);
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
