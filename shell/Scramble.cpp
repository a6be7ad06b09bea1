#include "shell/Scramble.h"

#include <QCoreApplication>

#include "core/NumberedProcedure.h"

namespace tessaly {

namespace {

constexpr int kHighestCode = 255;

// Both routines share the walk; `shift` turns one character code and its key code into
// the code of the result.
QString Walk(const QString& text, const QString& key, const std::function<void()>& yield,
             int (*shift)(int code, int keyCode)) {
  if (text.size() > Scramble::kMaxLength) throw StepFailure(QStringLiteral("Overflow"));
  if (key.isEmpty() && !text.isEmpty()) {
    throw StepFailure(QStringLiteral("Invalid procedure call or argument"));
  }
  QString result;
  result.reserve(text.size());
  qsizetype keyPosition = 0;
  for (const QChar character : text) {
    if (yield) {
      yield();
    } else {
      QCoreApplication::processEvents();
    }
    const int value = shift(character.unicode(), key[keyPosition].unicode());
    if (++keyPosition == key.size()) keyPosition = 0;
    if (value < 0 || value > kHighestCode) {
      throw StepFailure(QStringLiteral("Invalid procedure call or argument"));
    }
    result.append(QChar(value));
  }
  return result;
}

}  // namespace

QString Scramble::ScrambleText(const QString& text, const QString& key,
                               const std::function<void()>& yield) {
  return Walk(text, key, yield, [](int code, int keyCode) {
    if (code > kHighestCode) return -1;
    const int value = code + keyCode;
    // 255, not 256: code 0 never comes out, so every code from 1 to 255 comes back.
    return value > kHighestCode ? value - kHighestCode : value;
  });
}

QString Scramble::UnscrambleText(const QString& text, const QString& key,
                                 const std::function<void()>& yield) {
  return Walk(text, key, yield, [](int code, int keyCode) {
    if (code > kHighestCode) return -1;
    const int value = code - keyCode;
    return value <= 0 ? value + kHighestCode : value;
  });
}

}  // namespace tessaly
