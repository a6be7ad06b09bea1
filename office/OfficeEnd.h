#pragma once

namespace tessaly {

/// Why an office of ours ended before it was asked to.
enum class OfficeEnd {
  /// It had converted its share of documents (the restart after so many).
  RestartAfter,
  /// A call into it took longer than allowed, and it was stopped.
  TimedOut,
  /// It reached its memory allowance.
  OutOfMemory,
  /// It died by itself, or was killed from outside.
  Crashed,
  /// It had grown past its bound above its warm size, and was replaced between documents.
  Grown,
};

}  // namespace tessaly
