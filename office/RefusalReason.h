#pragma once

#include <QString>

namespace tessaly {

/// Why the office cannot take a file, told in words from the file itself: the office's own
/// answer for most broken documents is only that it could not open them.
class RefusalReason {
 public:
  /// A file of another kind whatever its name says, known from its first bytes: "it is a
  /// PDF, not a spreadsheet"; empty when it may be a spreadsheet. Cheap: asked before every
  /// load.
  static QString OtherKind(const QString& path);

  /// For a document package the office refused: a part larger than `largestPart` bytes
  /// unpacked, XML that declares entities of its own or is not well formed ("the
  /// document's XML is not well formed (content.xml, line 3: ...)"); empty when none of
  /// these is found.
  static QString PackageFault(const QString& path, qint64 largestPart = kLargestPartBytes);

  /// The office's error code of a failed load or store (an ErrorCodeIOException's) in
  /// words, for what it tells a user; empty for codes that tell nothing more.
  static QString OfficeErrorCode(unsigned int code);

  /// Parts of a package larger than this, unpacked, are told as the fault of a refused load.
  static constexpr qint64 kLargestPartBytes = 256LL * 1024 * 1024;
};

}  // namespace tessaly
