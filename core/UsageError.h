#pragma once

#include <QString>

namespace tessaly {

/// Wrong usage of a command's options, told as "tessaly COMMAND: MESSAGE".
struct UsageError {
  QString message;
};

}  // namespace tessaly
