#pragma once

#include <QString>
#include <ostream>

/// GoogleTest shows a QString in its messages as its text, not as bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
