#pragma once

#include <QString>

namespace tessaly {

/// The office's number for the text encoding that iconv calls `name` (UTF-8, windows-1252,
/// ISO-8859-15, UTF-16, Shift_JIS, ...), as its text import takes it; -1 when the office
/// knows no such encoding.
int TextEncodingNumber(const QString& name);

}  // namespace tessaly
