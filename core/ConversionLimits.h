#pragma once

namespace tessaly {

class SettingsStore;

/// What one office may spend on the documents it converts. The window reads them from its
/// settings at every run, the command line from its options; 0 switches a limit off.
struct ConversionLimits {
  static constexpr int kDefaultCallTimeoutSeconds = 120;
  static constexpr int kDefaultRestartAfterDocuments = 200;

  /// Seconds one call into the office may take before the office counts as hung and is
  /// stopped.
  int callTimeoutSeconds = kDefaultCallTimeoutSeconds;
  /// Documents after which the office is restarted before the next one, because its
  /// memory grows with every document.
  int restartAfterDocuments = kDefaultRestartAfterDocuments;
  /// The address space one office may reserve, in MB; an office that needs more is stopped.
  int memoryLimitMb = 0;

  /// The limits of each of `offices` offices that run at once.
  static ConversionLimits Defaults(int offices);
  /// The limits of the window's one office as `settings` hold them now (see
  /// core/SettingsKeys.h): a whole number of 0 or more each, anything else the default.
  static ConversionLimits FromSettings(const SettingsStore& settings);
  /// A share of the machine's memory that leaves room for the rest of it: total ÷
  /// (offices + 1), at least what an office needs for ordinary work, at most 4 GB.
  static int DefaultMemoryLimitMb(int offices);
};

}  // namespace tessaly
