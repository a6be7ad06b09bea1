#pragma once

#include <QString>
#include <cstdio>

namespace tessaly {

/// `text` safe to show on a terminal or write into a log line: control characters (C0,
/// DEL, C1), which a file name may hold, are written as escapes ("\n", "\t", "\r", else
/// "\xHH"), so that a name can neither break a line nor send the terminal a command. A
/// byte of a name that is no UTF-8, which a path keeps as one of U+DC80 to U+DCFF
/// (NativePath), is written "\xHH" too: as the user would type it, and the same on every
/// terminal and through the service's answers.
QString PrintableText(const QString& text);

/// Writes `text` to `out` (a terminal, a pipe) at once, in the terminal's encoding: every
/// front end's help, answers and messages go this way.
void Print(std::FILE* out, const QString& text);

}  // namespace tessaly
