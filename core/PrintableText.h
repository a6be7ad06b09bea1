#pragma once

#include <QString>

namespace tessaly {

/// `text` safe to show on a terminal or write into a log line: control characters (C0,
/// DEL, C1), which a file name may hold, are written as escapes ("\n", "\t", "\r", else
/// "\xHH"), so that a name can neither break a line nor send the terminal a command.
QString PrintableText(const QString& text);

}  // namespace tessaly
