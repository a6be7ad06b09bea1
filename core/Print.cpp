/*
 * Writes text in the locale's 8-bit encoding and flushes it immediately.
 */
#include "core/Print.h"

namespace tessaly {

void Print(std::FILE* out, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), out);
  std::fflush(out);
}

}  // namespace tessaly
