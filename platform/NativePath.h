#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tessaly {

/// Paths as the system stores them: bytes, which are UTF-8 on every desktop but need not
/// be (a name copied from an old archive or another system may hold any byte but "/" and
/// NUL). Qt's own conversion replaces such bytes, so a path read from the system could not
/// be opened again. Decode keeps every byte: valid UTF-8 becomes its text, and each other
/// byte becomes one of the code units U+DC80 to U+DCFF, lone low surrogates that no text
/// holds; Encode gives the same bytes back. Every call into the system with a path that
/// may have been read from it goes through Encode.
class NativePath {
 public:
  /// The text of a path the system gave, every byte kept.
  static QString Decode(QByteArrayView bytes);
  /// The bytes of `path` for the system: the bytes Decode kept, the rest as UTF-8.
  static QByteArray Encode(const QString& path);
  /// True when `path` holds a byte that is no UTF-8, kept by Decode.
  static bool HoldsForeignBytes(const QString& path);

  /// A percent-encoded "file:" URL of the bytes of `path`, as the office takes it for loading
  /// and storing; a path of valid UTF-8 gives what QUrl::fromLocalFile gives. `path` must be
  /// absolute.
  static QString FileUrl(const QString& path);
  /// The path of a local "file:" URL, the bytes of its percent-encoding kept; empty for a
  /// URL of anything else.
  static QString FromFileUrl(const QString& url);

  /// The current folder with its bytes, "" when it cannot be told.
  static QString CurrentFolder();
  /// `path` taken from the current folder when relative, "." and ".." resolved as text.
  static QString Absolute(const QString& path);
};

}  // namespace tessaly
