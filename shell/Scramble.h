#pragma once

#include <QString>
#include <functional>

namespace tessaly {

/// The keyed character shift that keeps the recorded sample list from being read at a
/// glance. Texts are made of character codes 1 to 255; each character is shifted by the
/// code of the key character it is paired with, the key starting over when it runs out.
class Scramble {
 public:
  /// Longest text either routine takes; a longer one fails with "Overflow".
  static constexpr int kMaxLength = 32767;

  /// Shifts every character up by its key character, wrapping past 255 by subtracting 255.
  /// `yield` runs once per character before it is shifted; without one pending events are
  /// processed. Throws StepFailure for a text longer than kMaxLength or a character above 255.
  static QString ScrambleText(const QString& text, const QString& key,
                              const std::function<void()>& yield = {});

  /// The inverse for characters 1 to 255: shifts down, adding 255 to results of 0 or less.
  /// Fails as ScrambleText does.
  static QString UnscrambleText(const QString& text, const QString& key,
                                const std::function<void()>& yield = {});
};

}  // namespace tessaly
