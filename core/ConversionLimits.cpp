#include "core/ConversionLimits.h"

#include <unistd.h>

#include <algorithm>

namespace tessaly {

namespace {

// An idle office already reserves about 0.9 GB of address space; under 1.5 GB ordinary
// files still convert.
constexpr long long kLeastMemoryMb = 1536;
constexpr long long kMostMemoryMb = 4096;

long long PhysicalMemoryMb() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<long long>(pages) * pageSize / (1024 * 1024);
}

}  // namespace

ConversionLimits ConversionLimits::Defaults(int offices) {
  ConversionLimits limits;
  limits.memoryLimitMb = DefaultMemoryLimitMb(offices);
  return limits;
}

int ConversionLimits::DefaultMemoryLimitMb(int offices) {
  const long long share = PhysicalMemoryMb() / (std::max(1, offices) + 1);
  return static_cast<int>(std::clamp(share, kLeastMemoryMb, kMostMemoryMb));
}

}  // namespace tessaly
