/*
 * Writes one log line per call, escaped by PrintableText first. A line is either a text line with
 * a local time stamp or a compact JSON object with a UTC time. It goes to the optional echo on
 * standard error and to the opened file, and is flushed before the call returns. One mutex covers
 * the whole write, so lines from different threads do not interleave.
 */
#include "core/TimeStampedLog.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "core/PrintableText.h"

namespace tessaly {

bool TimeStampedLog::Open(const QString& path, QString* error) {
  m_file.setFileName(path);
  // Append keeps the lines of earlier runs; Text converts line endings where the platform needs
  // it.
  if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    *error = QStringLiteral("cannot write the log %1: %2").arg(path, m_file.errorString());
    return false;
  }
  return true;
}

void TimeStampedLog::Write(const QString& given, const QByteArray& requestId) {
  // A line break or a byte that is no UTF-8 in a name is shown as an escape.
  const QString line = PrintableText(given);
  // Escaping happens before the lock is taken, so only the writing is serialised.
  std::lock_guard lock(m_mutex);
  if (m_format == Format::Json) {
    QJsonObject entry{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("message"), line},
    };
    if (!requestId.isEmpty())
      entry.insert(QStringLiteral("request_id"), QString::fromLatin1(requestId));
    // Compact, and every control character escaped: one object is one line.
    const QByteArray text = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    if (!m_echo.isEmpty()) {
      std::fputs(text.constData(), stderr);
      std::fflush(stderr);
    }
    if (m_file.isOpen()) {
      m_file.write(text);
      m_file.flush();
    }
    return;
  }
  const QString told = requestId.isEmpty()
                           ? line
                           : u'[' + QString::fromLatin1(requestId) + QStringLiteral("] ") + line;
  if (!m_echo.isEmpty()) {
    // The echo is encoded for the terminal's locale, while the file always gets UTF-8.
    std::fputs((m_echo + told + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
  }
  if (!m_file.isOpen()) return;
  // Taken at its own UTC offset, the local time prints with that numeric offset, as in
  // "...456+02:00".
  const QDateTime now = QDateTime::currentDateTime();
  m_file.write(
      (now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs) + u' ' + told + u'\n')
          .toUtf8());
  m_file.flush();
}

}  // namespace tessaly
