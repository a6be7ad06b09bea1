#include "platform/NativePath.h"

#include <unistd.h>

#include <QDir>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <vector>

namespace tessaly {

namespace {

constexpr char16_t kFirstKeptByte = 0xDC80;
constexpr char16_t kLastKeptByte = 0xDCFF;
// What QUrl leaves as it is in a path besides letters, digits and "-._~".
constexpr char kUrlPathCharacters[] = "!$&'()*+,;=:@[]/";

// The length of the valid UTF-8 sequence that starts at `at`; 0 when none does (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
int SequenceLength(const unsigned char* at, const unsigned char* end) {
  const unsigned char lead = *at;
  int length = 0;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  if (end - at < length) return 0;
  char32_t code = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((at[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (at[i] & 0x3F);
  }
  if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  return length;
}

// A kept byte, not the second half of a character beyond U+FFFF.
bool IsKeptByte(const QString& path, qsizetype i) {
  const char16_t unit = path[i].unicode();
  return unit >= kFirstKeptByte && unit <= kLastKeptByte &&
         (i == 0 || !path[i - 1].isHighSurrogate());
}

}  // namespace

QString NativePath::Decode(QByteArrayView bytes) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = begin + bytes.size();
  if (std::all_of(begin, end, [](unsigned char byte) { return byte < 0x80; })) {
    return QString::fromLatin1(bytes);
  }
  QString text;
  text.reserve(bytes.size());
  const unsigned char* run = begin;
  for (const unsigned char* at = begin; at < end;) {
    const int length = SequenceLength(at, end);
    if (length > 0) {
      at += length;
      continue;
    }
    text += QString::fromUtf8(reinterpret_cast<const char*>(run), at - run);
    text += QChar(char16_t(0xDC00 | *at));
    run = ++at;
  }
  text += QString::fromUtf8(reinterpret_cast<const char*>(run), end - run);
  return text;
}

QByteArray NativePath::Encode(const QString& path) {
  if (!HoldsForeignBytes(path)) return path.toUtf8();
  QByteArray bytes;
  bytes.reserve(path.size() * 3);
  qsizetype run = 0;
  for (qsizetype i = 0; i < path.size(); ++i) {
    if (!IsKeptByte(path, i)) continue;
    bytes += QStringView(path).mid(run, i - run).toUtf8();
    bytes += char(path[i].unicode() & 0xFF);
    run = i + 1;
  }
  bytes += QStringView(path).mid(run).toUtf8();
  return bytes;
}

bool NativePath::HoldsForeignBytes(const QString& path) {
  for (qsizetype i = 0; i < path.size(); ++i) {
    if (IsKeptByte(path, i)) return true;
  }
  return false;
}

QString NativePath::FileUrl(const QString& path) {
  return QStringLiteral("file://") +
         QString::fromLatin1(Encode(path).toPercentEncoding(kUrlPathCharacters));
}

QString NativePath::FromFileUrl(const QString& url) {
  const QUrl parsed(url);
  if (!parsed.isLocalFile()) return {};
  // The encoded form keeps the escapes of bytes that are no UTF-8, which the decoded form
  // would replace.
  const QString path =
      Decode(QByteArray::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toLatin1()));
  return parsed.host().isEmpty() ? path : QStringLiteral("//") + parsed.host() + path;
}

QString NativePath::CurrentFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return Decode(QByteArrayView(buffer.data()));
}

QString NativePath::Absolute(const QString& path) {
  return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : CurrentFolder() + u'/' + path);
}

}  // namespace tessaly
