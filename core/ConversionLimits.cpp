/*
 * Fills ConversionLimits from the settings or from defaults, sizing the memory limit as a share of
 * physical memory read through sysconf.
 */
#include "core/ConversionLimits.h"

#include <unistd.h>

#include <algorithm>

#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"

namespace tessaly {

namespace {

// An idle office already reserves about 0.9 GB of address space; under 1.5 GB ordinary
// files still convert.
constexpr long long kLeastMemoryMb = 1536;
constexpr long long kMostMemoryMb = 4096;

long long PhysicalMemoryMb() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  // sysconf answers -1 when it cannot tell; the result is then 0, which the clamp below raises to
  // kLeastMemoryMb.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<long long>(pages) * pageSize / (1024 * 1024);
}

// A count kept in the settings: a whole number of 0 or more, anything else the default.
int WholeNumberSetting(const SettingsStore& settings, const QString& key,
                       const QString& defaultText) {
  const QString text = settings.GetSetting(key, defaultText).trimmed();
  // Only digits pass, so "-5", "1.5" and "" fall back to the default; toInt also fails on a number
  // too large for int, such as "99999999999".
  bool ok = !text.isEmpty() &&
            std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
  const int value = ok ? text.toInt(&ok) : 0;
  return ok ? value : defaultText.toInt();
}

}  // namespace

ConversionLimits ConversionLimits::FromSettings(const SettingsStore& settings) {
  ConversionLimits limits;
  limits.callTimeoutSeconds =
      WholeNumberSetting(settings, settings::kOfficeTimeout, settings::kOfficeTimeoutDefault);
  limits.restartAfterDocuments = WholeNumberSetting(settings, settings::kOfficeRestartAfter,
                                                    settings::kOfficeRestartAfterDefault);
  // The window runs one office, so its default is the share for one.
  limits.memoryLimitMb = WholeNumberSetting(settings, settings::kOfficeMemoryLimitMB,
                                            QString::number(DefaultMemoryLimitMb(1)));
  return limits;
}

ConversionLimits ConversionLimits::Defaults(int offices) {
  ConversionLimits limits;
  limits.memoryLimitMb = DefaultMemoryLimitMb(offices);
  return limits;
}

int ConversionLimits::DefaultMemoryLimitMb(int offices) {
  // With 8192 MB and one office, 8192 / 2 = 4096; with three offices, 8192 / 4 = 2048; with 2048
  // MB and one office, 1024 is raised to 1536. An office count below 1 counts as one.
  const long long share = PhysicalMemoryMb() / (std::max(1, offices) + 1);
  return static_cast<int>(std::clamp(share, kLeastMemoryMb, kMostMemoryMb));
}

}  // namespace tessaly
