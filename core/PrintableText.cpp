/*
 * Escapes the characters that would disturb a terminal line and keeps the rest as they are.
 */
#include "core/PrintableText.h"

namespace tessaly {

QString PrintableText(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const char16_t code = c.unicode();
    // C0 controls, DEL and C1 controls; \n, \t and \r get their usual escapes, and the others get
    // \x and two hex digits, so 0x1b gives \x1b.
    const bool control = code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f);
    // A low surrogate in 0xDC80-0xDCFF that does not follow a high one shows its low byte, so
    // U+DC9F gives \x9f.
    const bool keptByte =
        code >= 0xDC80 && code <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
    if (keptByte) {
      shown += QStringLiteral("\\x%1").arg(static_cast<int>(code & 0xFF), 2, 16, QLatin1Char('0'));
    } else if (!control) {
      shown += c;
    } else if (code == u'\n') {
      shown += QStringLiteral("\\n");
    } else if (code == u'\t') {
      shown += QStringLiteral("\\t");
    } else if (code == u'\r') {
      shown += QStringLiteral("\\r");
    } else {
      shown += QStringLiteral("\\x%1").arg(static_cast<int>(code), 2, 16, QLatin1Char('0'));
    }
  }
  return shown;
}

void Print(std::FILE* out, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), out);
  std::fflush(out);
}

}  // namespace tessaly
