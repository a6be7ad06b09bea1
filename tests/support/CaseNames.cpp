#include "tests/support/CaseNames.h"

namespace tessaly {

std::string CaseName(size_t index, const QString& description) {
  std::string name = std::to_string(index);
  bool gap = true;
  for (const QChar c : description) {
    const bool plain = c.unicode() < 128 && c.isLetterOrNumber();
    if (plain) {
      if (gap) name += '_';
      name += static_cast<char>(c.unicode());
    }
    gap = !plain;
  }
  // Long descriptions make unwieldy test names; the number keeps them apart.
  if (name.size() > 48) name.resize(48);
  return name;
}

}  // namespace tessaly
