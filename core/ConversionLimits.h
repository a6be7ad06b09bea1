#pragma once

namespace tessaly {

class SettingsStore;

/// What one office may spend on the documents it converts. The window reads them from its
/// settings at every run, the command line from its options; 0 switches a limit off.
struct ConversionLimits {
  static constexpr int kDefaultCallTimeoutSeconds = 120;
  /// The window's count; the commands restart by need alone unless told a count.
  static constexpr int kDefaultRestartAfterDocuments = 200;
  /// An office settles at 0.2-0.3 GB resident after its first document and stays there
  /// over thousands of small ones, while one that has held a large document keeps most of
  /// what it took. 512 MB above its warm size is never reached by that churn (restarts,
  /// 0.4 s of processor each, stay rare) yet gives the memory of a large document back
  /// before the next one, well within the smallest memory allowance (1536 MB).
  static constexpr int kDefaultRestartGrowthMb = 512;

  /// Seconds one call into the office may take before the office counts as hung and is
  /// stopped.
  int callTimeoutSeconds = kDefaultCallTimeoutSeconds;
  /// Documents after which the office is restarted before the next one, because its
  /// memory grows with every document.
  int restartAfterDocuments = kDefaultRestartAfterDocuments;
  /// MB of resident memory an office may gain over its size after its first document
  /// before it is restarted between documents; 0 never.
  int restartGrowthMb = kDefaultRestartGrowthMb;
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
