#pragma once

#include <QString>

namespace tessaly {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Warning };
enum class MessageAnswer { Ok, Yes, No };

/// Modal questions and messages. The window answers them with real dialogs,
/// tests with scripted answers.
class Messages {
 public:
  virtual ~Messages() = default;
  virtual MessageAnswer Show(const QString& title, const QString& text, MessageButtons buttons,
                             MessageIcon icon) = 0;
  /// Returns the text entered, or the empty text when cancelled.
  virtual QString Prompt(const QString& title, const QString& text, const QString& initial) = 0;
};

}  // namespace tessaly
