#pragma once

#include <QString>
#include <cstdio>

namespace tessaly {

/// Writes `text` to `out` (a terminal, a pipe) at once, in the terminal's encoding: every
/// front end's help, answers and messages go this way.
void Print(std::FILE* out, const QString& text);

}  // namespace tessaly
